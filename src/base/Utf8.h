#pragma once
// UTF-8 checks shared by the helpers that hand text to other programs.
//
// Ill-formed input is replaced the way the Unicode standard recommends: one
// U+FFFD for each maximal subpart of an ill-formed sequence. Thread-safe.
#include <cstddef>
#include <string>
#include <string_view>

namespace brim {

inline constexpr char32_t kUtf8Invalid = 0xFFFFFFFF;

// Decodes the code point at s[i] and moves i past it. An ill-formed sequence
// gives kUtf8Invalid and moves i past its maximal subpart (at least one byte).
char32_t decodeUtf8(std::string_view s, std::size_t& i);
// Appends the UTF-8 form of a code point (a surrogate or a value past
// U+10FFFF appends U+FFFD).
void appendUtf8(std::string& out, char32_t c);

bool isValidUtf8(std::string_view s);
// s itself when it is valid, else s with every ill-formed part as U+FFFD.
std::string toValidUtf8(std::string_view s);

}  // namespace brim
