#pragma once
// Base64 with the standard alphabet of RFC 4648, padded with "=", on one line.
// Thread-safe.
#include <optional>
#include <string>
#include <string_view>

namespace brim {

std::string base64Encode(std::string_view bytes);

// Strict: the length must be a multiple of four, padding only at the end, and
// any character outside the alphabet (a line break or a space included) makes
// the whole decoding fail. The empty text decodes to no bytes.
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace brim
