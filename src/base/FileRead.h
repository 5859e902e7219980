#pragma once
// Reading a small file whose path comes from outside (a player, a track's
// folder): the open never waits (a FIFO without a writer, a device), only a
// regular file is read, and never more than a cap.
//
// Blocks only for the read of a regular file; any thread.
#include <cstddef>
#include <optional>
#include <string>

namespace brim {

// The whole file, or none when it cannot be opened, is not a regular file
// (a FIFO, a device, a folder, a socket) or holds more than maxBytes.
std::optional<std::string> readRegularFile(const std::string& path, std::size_t maxBytes);

}  // namespace brim
