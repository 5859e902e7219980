// Linux implementations of the platform interfaces live beside their headers.
