/*
 * Percent-encodes text byte by byte; both public functions share one loop and differ only in the
 * test for bytes that pass unchanged.
 */
#include "system/QueryEncoding.h"

namespace brim {
namespace {

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

template <class Keep>
std::string encode(std::string_view text, Keep keep) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Unsigned, so bytes from 0x80 up index the hex table correctly: "é" in UTF-8 is C3 A9 and gives
  // "%C3%A9".
  for (unsigned char c : text) {
    if (keep(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace

std::string encodeQueryStrict(std::string_view text) { return encode(text, unreserved); }

std::string encodeQueryValue(std::string_view text) {
  return encode(text, [](unsigned char c) {
    if (unreserved(c)) return true;
    // "%" is not listed, so text already encoded is encoded again: "%20" becomes "%2520".
    switch (c) {
      case '!': case '$': case '\'': case '(': case ')': case '*': case ',': case ';': case ':': case '@': case '/':
      case '?':
        return true;
      default:
        return false;
    }
  });
}

}  // namespace brim
