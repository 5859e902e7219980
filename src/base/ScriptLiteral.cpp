/*
 * Both functions walk the text with decodeUtf8, which moves the index past each character, so a
 * well-formed character can be copied as its own source bytes and an ill-formed one replaced. The
 * JSON form first copies runs of plain ASCII found through a lookup table and decodes only what
 * ends a run. The AppleScript form has just two characters to escape and decodes everything.
 */
#include "base/ScriptLiteral.h"

#include <array>

#include "base/Utf8.h"

namespace brim {
namespace {

void appendEscapedUnit(std::string& out, unsigned v) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(v >> shift) & 0xF];
}

// ASCII that stands as itself inside the literal.
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> t{};
  // Bytes from 0x80 up stay false, so a run stops before a multi-byte sequence and the decoder
  // gets it whole.
  for (int c = 0x20; c < 0x80; ++c) t[c] = c != '"' && c != '\\' && c != '/' && c != '<';
  return t;
}();

bool isPlainAscii(char ch) { return kPlain[static_cast<unsigned char>(ch)]; }

}  // namespace

std::string jsonStringLiteral(std::string_view s) {
  std::string out;
  out.reserve(s.size() + s.size() / 8 + 2);
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    // Plain ASCII runs (all of a base64 file) are copied in one go.
    std::size_t run = i;
    while (run < s.size() && isPlainAscii(s[run])) ++run;
    if (run > i) {
      out.append(s.substr(i, run - i));
      i = run;
      continue;
    }
    std::size_t start = i;
    char32_t c = decodeUtf8(s, i);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '/': out += "\\/"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '<':
      case 0x2028:
      case 0x2029: appendEscapedUnit(out, c); break;
      case kUtf8Invalid: appendUtf8(out, 0xFFFD); break;
      default:
        if (c < 0x20)
          appendEscapedUnit(out, c);
        else
          out.append(s.substr(start, i - start));
    }
  }
  out += '"';
  return out;
}

std::string appleScriptStringLiteral(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    std::size_t start = i;
    char32_t c = decodeUtf8(s, i);
    if (c == '\\')
      out += "\\\\";
    else if (c == '"')
      out += "\\\"";
    else if (c == kUtf8Invalid)
      appendUtf8(out, 0xFFFD);
    else
      out.append(s.substr(start, i - start));
  }
  out += '"';
  return out;
}

}  // namespace brim
