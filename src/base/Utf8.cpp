/*
 * Decodes, encodes and repairs UTF-8. The rules for ill-formed input sit in decodeUtf8;
 * isValidUtf8 and toValidUtf8 loop over it with an index that it moves forward, so both agree on
 * what is ill-formed. No state is kept between calls.
 */
#include "base/Utf8.h"

namespace brim {

// Needs i < s.size(), since the first byte is read unchecked.
char32_t decodeUtf8(std::string_view s, std::size_t& i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  // Length and the allowed range of the second byte (Unicode table 3-7).
  int len = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t cp = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
    // A lower second byte would be an overlong form of a value below U+0800.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
  } else {
    // A stray continuation byte, C0, C1 or F5 and up starts nothing; skipping it keeps callers'
    // loops moving.
    ++i;
    return kUtf8Invalid;
  }
  std::size_t k = i + 1;
  for (int n = 1; n < len; ++n, ++k) {
    if (k >= s.size()) {
      i = k;
      return kUtf8Invalid;
    }
    unsigned char b = byte(k);
    unsigned char min = n == 1 ? lo : 0x80, max = n == 1 ? hi : 0xBF;
    if (b < min || b > max) {
      // For E2 82 41, i stops at 41, so the "A" survives.
      i = k;  // the bad byte starts the next sequence
      return kUtf8Invalid;
    }
    // C3 A9: 3 << 6 | 0x29 gives U+00E9.
    cp = (cp << 6) | (b & 0x3F);
  }
  i = k;
  return cp;
}

void appendUtf8(std::string& out, char32_t c) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool isValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();)
    if (decodeUtf8(s, i) == kUtf8Invalid) return false;
  return true;
}

std::string toValidUtf8(std::string_view s) {
  if (isValidUtf8(s)) return std::string(s);
  std::string out;
  // U+FFFD takes three bytes and may replace one, so the result can outgrow this.
  out.reserve(s.size() + 8);
  for (std::size_t i = 0; i < s.size();) {
    std::size_t start = i;
    char32_t c = decodeUtf8(s, i);
    if (c == kUtf8Invalid)
      appendUtf8(out, 0xFFFD);
    else
      out.append(s.substr(start, i - start));
  }
  return out;
}

}  // namespace brim
