#pragma once
// Where a text holds emoji drawn in colour: characters that present as emoji
// by default and the sequences that make one emoji (keycaps, flags, skin
// tones, joined sequences, tag sequences, a text character asking for emoji
// presentation). Everything else, digits, '#' and '*' included, is text.
// Thread-safe.
#include <cstddef>
#include <string_view>
#include <vector>

namespace brim::ui {

struct ByteRange {
  std::size_t begin = 0, end = 0;
  bool operator==(const ByteRange&) const = default;
};

// The byte ranges of the emoji in a UTF-8 text, in order, adjacent emoji
// merged into one range.
std::vector<ByteRange> emojiRuns(std::string_view utf8);

}  // namespace brim::ui
