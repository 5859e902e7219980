#pragma once
// Text helpers every layer shares: trims, ASCII case, percent and file-URL
// decoding, a path's last component, invisible characters. UTF-8 in and out; bytes that are not
// UTF-8 are kept, never trimmed. Thread-safe (no state).
#include <optional>
#include <string>
#include <string_view>

namespace brim {

// Space, tab and the ASCII line breaks.
inline constexpr std::string_view kAsciiWhitespace = " \t\n\v\f\r";

// Without white space and line breaks at either end, in the Unicode sense
// (no-break and ideographic spaces, U+0085, U+2028… included).
std::string trimUnicodeWhitespace(std::string_view s);
// Without the characters of `set` at either end.
std::string_view trimAscii(std::string_view s, std::string_view set = kAsciiWhitespace);

// A–Z and a–z only; other bytes, UTF-8 sequences included, are kept.
std::string asciiLower(std::string_view s);
std::string asciiUpper(std::string_view s);
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

// "%XX" escapes decoded ("+" stays "+", "%00" gives a NUL); none for a
// malformed escape or a result that is not UTF-8.
std::optional<std::string> percentDecoded(std::string_view s);
// The local path a file URL names (no host, or "localhost"), decoded by
// GLib; none for another scheme or host, a relative path, a malformed
// escape, an escaped NUL or "/", or a fragment.
std::optional<std::string> pathFromFileURL(std::string_view url);
// The part of a path after its last "/"; the whole path when it has none.
std::string lastPathComponent(std::string_view path);
// Without the invisible format characters (Unicode's Cf: the bidirectional
// controls, zero-width spaces and joiners, the byte order mark, the soft
// hyphen, tags...), which can make a text read otherwise than it is.
std::string withoutFormatCharacters(std::string_view s);

}  // namespace brim
