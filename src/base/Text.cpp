/*
 * Small text functions without shared state. The two that walk Unicode text, the white space trim
 * and the format character filter, step by whole characters and take an invalid byte as one unit
 * to keep. The two decoders hand the work to GLib and turn its failures into an empty optional.
 */
#include "base/Text.h"

#include "base/GlibHandles.h"

#include "base/Utf8.h"

#include <glib.h>
#include <unicode/uchar.h>

#include <algorithm>

namespace brim {

namespace {

bool isUnicodeSpace(gunichar c) {
  // GLib leaves out the vertical tab and NEL, both white space for Unicode.
  return c == 0x0B || c == 0x85 || g_unichar_isspace(c);
}

}  // namespace

std::string trimUnicodeWhitespace(std::string_view s) {
  const char* p = s.data();
  const char* const end = s.data() + s.size();
  const char* begin = nullptr;  // the first character that is not a space
  const char* last = p;         // just past the last one
  while (p < end) {
    // GLib answers -1 for an invalid sequence and -2 for one cut short or a NUL; either way the
    // walk moves on by one byte, which counts as text and not as space.
    gunichar c = g_utf8_get_char_validated(p, end - p);
    const bool valid = c != gunichar(-1) && c != gunichar(-2);
    const char* next = valid ? g_utf8_next_char(p) : p + 1;
    if (!valid || !isUnicodeSpace(c)) {
      if (!begin) begin = p;
      // Moves with each character kept, so spaces inside the text survive and only those after the
      // final one are dropped.
      last = next;
    }
    p = next;
  }
  if (!begin) return {};
  return std::string(begin, last);
}

std::string_view trimAscii(std::string_view s, std::string_view set) {
  auto b = s.find_first_not_of(set);
  if (b == std::string_view::npos) return {};
  // The last index is inclusive, hence the + 1: " ab " has b = 1 and a last index of 2, so two
  // characters are taken.
  return s.substr(b, s.find_last_not_of(set) - b + 1);
}

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = g_ascii_tolower(c);
  return out;
}

std::string asciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = g_ascii_toupper(c);
  return out;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters from b as a has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return g_ascii_tolower(x) == g_ascii_tolower(y); });
}

std::optional<std::string> percentDecoded(std::string_view s) {
  // An empty view may hold a null pointer, so it never reaches GLib.
  if (s.empty()) return std::string();
  GBytesPtr bytes(g_uri_unescape_bytes(s.data(), gssize(s.size()), nullptr, nullptr));
  if (!bytes) return std::nullopt;
  gsize n = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &n));
  // GLib may give a null pointer for zero bytes, which std::string must not be given.
  std::string out(data ? data : "", n);
  if (!isValidUtf8(out)) return std::nullopt;
  return out;
}

std::optional<std::string> pathFromFileURL(std::string_view url) {
  std::string owned(url);  // GLib wants it NUL-terminated
  // A NUL would end the C string early and GLib would judge only the part before it.
  if (owned.find('\0') != std::string::npos) return std::nullopt;
  gchar* hostName = nullptr;
  GCharPtr path(g_filename_from_uri(owned.c_str(), &hostName, nullptr));
  GCharPtr host(hostName);
  const bool local = !host || g_ascii_strcasecmp(host.get(), "localhost") == 0;
  if (!path || !local) return std::nullopt;
  return std::string(path.get());
}

std::string lastPathComponent(std::string_view path) {
  auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string withoutFormatCharacters(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const char* p = s.data();
  const char* const end = s.data() + s.size();
  while (p < end) {
    gunichar c = g_utf8_get_char_validated(p, end - p);
    const bool valid = c != gunichar(-1) && c != gunichar(-2);
    const char* next = valid ? g_utf8_next_char(p) : p + 1;
    // The validity test comes first, so ICU is never asked about GLib's error values.
    if (!valid || u_charType(UChar32(c)) != U_FORMAT_CHAR) out.append(p, next);
    p = next;
  }
  return out;
}

}  // namespace brim
