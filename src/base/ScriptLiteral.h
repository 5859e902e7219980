#pragma once
// Quoting outside text into script source. Every text that reaches a page's
// script or an AppleScript goes through one of these. Thread-safe.
#include <string>
#include <string_view>

namespace brim {

// A double-quoted JSON string literal that reads back as exactly `s` in
// JavaScript, also when the script sits inside an HTML <script> element:
// '"', '\' and control characters are escaped, '/' is written "\/" (as
// Foundation's JSON writer does, so "</script>" cannot close the element),
// '<' is written "\u003c" (so "<!--" cannot start a comment state either),
// and U+2028 and U+2029 are escaped for older script engines. Other
// characters stand as themselves in UTF-8; ill-formed UTF-8 becomes U+FFFD.
std::string jsonStringLiteral(std::string_view s);

// A double-quoted AppleScript string literal: every '\' doubled, then every
// '"' preceded by '\'. Ill-formed UTF-8 becomes U+FFFD.
std::string appleScriptStringLiteral(std::string_view s);

}  // namespace brim
