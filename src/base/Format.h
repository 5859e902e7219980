#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace brim {
// The first n user-perceived characters (grapheme clusters) of a UTF-8 text.
std::string prefixGraphemes(std::string_view utf8, std::size_t n);
std::size_t graphemeCount(std::string_view utf8);
}  // namespace brim
