/*
 * Finds emoji by walking UTF-8 text one code point at a time and asking ICU for Unicode
 * properties. emojiRuns tries element() at each position; when that fails the reader is back where
 * it was, and one code point is passed over as text. Elements linked by joiners are followed to
 * their end, and runs that touch are merged.
 */
#include "ui/EmojiRuns.h"

#include "base/Utf8.h"

#include <unicode/uchar.h>

namespace brim::ui {

namespace {

constexpr char32_t kZwj = 0x200D;
constexpr char32_t kTextSelector = 0xFE0E;
constexpr char32_t kEmojiSelector = 0xFE0F;
constexpr char32_t kKeycap = 0x20E3;

// peek() gives kUtf8Invalid at the end of the text, so lookahead through here needs no check of
// its own for the end.
bool has(char32_t c, UProperty p) { return c != kUtf8Invalid && u_hasBinaryProperty(UChar32(c), p); }
bool isKeycapBase(char32_t c) { return (c >= '0' && c <= '9') || c == '#' || c == '*'; }
bool isTag(char32_t c) { return c >= 0xE0020 && c <= 0xE007F; }
bool isPictographic(char32_t c) { return has(c, UCHAR_EXTENDED_PICTOGRAPHIC) || has(c, UCHAR_EMOJI); }

class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}
  bool done() const { return at_ >= s_.size(); }
  std::size_t at() const { return at_; }
  // The code point at the position and the position after it.
  char32_t peek(std::size_t& next) const {
    next = at_;
    // At the end next stays put. Elsewhere decodeUtf8 must move it forward, even over malformed
    // bytes, or the loop in emojiRuns would not end.
    return next < s_.size() ? decodeUtf8(s_, next) : kUtf8Invalid;
  }
  char32_t peek() const {
    std::size_t next;
    return peek(next);
  }
  char32_t take() {
    std::size_t next;
    char32_t c = peek(next);
    at_ = next;
    return c;
  }
  void take(char32_t c) {
    if (!done() && peek() == c) take();
  }
  void reset(std::size_t at) { at_ = at; }

 private:
  std::string_view s_;
  std::size_t at_ = 0;
};

// One emoji element starting at the reader (moved past it), or false with
// the reader where it was.
bool element(Reader& r, bool afterJoiner) {
  const std::size_t start = r.at();
  char32_t c = r.take();
  // Digits, '#' and '*' have Unicode's Emoji property, so they must be settled before
  // isPictographic would accept them. The selector before the keycap mark is optional.
  if (isKeycapBase(c)) {
    r.take(kEmojiSelector);
    if (r.peek() == kKeycap) {
      r.take();
      return true;
    }
    r.reset(start);
    return false;
  }
  // Indicators pair up into flags, so four in a row are two elements. A lone one still counts as
  // emoji.
  if (has(c, UCHAR_REGIONAL_INDICATOR)) {
    if (has(r.peek(), UCHAR_REGIONAL_INDICATOR)) r.take();
    return true;
  }
  const bool presentation = has(c, UCHAR_EMOJI_PRESENTATION);
  if (!presentation && !isPictographic(c)) {
    r.reset(start);
    return false;
  }
  const char32_t next = r.peek();
  if (next == kTextSelector) {
    r.reset(start);
    return false;
  }
  // A character that is text by default needs a reason to count: this selector, a joiner before
  // it, or a skin tone after it. So U+2695 passes after a woman and a joiner, but not alone.
  if (next == kEmojiSelector) {
    r.take();
  } else if (!presentation && !afterJoiner && !has(next, UCHAR_EMOJI_MODIFIER)) {
    r.reset(start);  // a text-style symbol such as ♥ or ©
    return false;
  }
  if (has(r.peek(), UCHAR_EMOJI_MODIFIER)) r.take();
  while (isTag(r.peek())) r.take();
  return true;
}

}  // namespace

std::vector<ByteRange> emojiRuns(std::string_view utf8) {
  std::vector<ByteRange> runs;
  Reader r(utf8);
  while (!r.done()) {
    const std::size_t start = r.at();
    if (!element(r, false)) {
      r.take();
      continue;
    }
    // Elements joined by zero-width joiners make one emoji.
    while (r.peek() == kZwj) {
      const std::size_t joiner = r.at();
      r.take();
      // A joiner with no emoji after it is given back: for a four-byte emoji, a joiner and "a",
      // the run is 0–4 and the joiner is text.
      if (!element(r, true)) {
        r.reset(joiner);
        break;
      }
    }
    // Two four-byte emoji side by side give 0–4, then 4–8, merged into 0–8.
    if (!runs.empty() && runs.back().end == start)
      runs.back().end = r.at();
    else
      runs.push_back({start, r.at()});
  }
  return runs;
}

}  // namespace brim::ui
