/*
 * Runs emojiRuns over a table of strings and compares the texts cut out by the returned byte
 * ranges with the emoji runs expected, in order. An empty expected list means the whole string
 * must count as text. Each range is checked against the string before it is used to cut.
 */
#include "ui/EmojiRuns.h"

#include <gtest/gtest.h>

#include <string>

using namespace brim::ui;

TEST(EmojiRuns, OnlyEmojiPresentationAndSequencesAreEmoji) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> emoji;  // the texts of the runs, in order
  };
  const std::vector<Case> cases = {
      {"plain French text", "Réunion à 15 h, salle 3", {}},
      {"digits and times", "il y a 1 min · 0:07 · +12", {}},
      {"hash and star alone", "#1 * 2", {}},
      {"digit with emoji selector but no keycap", "1\uFE0F", {}},
      {"keycap with selector", "1\uFE0F\u20E3", {"1\uFE0F\u20E3"}},
      {"keycap without selector", "#\u20E3 et *\uFE0F\u20E3", {"#\u20E3", "*\uFE0F\u20E3"}},
      {"flag", "🇫🇷 Paris", {"🇫🇷"}},
      {"two flags side by side make one run", "🇫🇷🇩🇪", {"🇫🇷🇩🇪"}},
      {"skin tone", "bravo 👍🏽!", {"👍🏽"}},
      {"heart asking for emoji", "❤\uFE0F", {"❤\uFE0F"}},
      {"heart without selector stays text", "je ❤ Paris", {}},
      {"text selector keeps text", "☺\uFE0E", {}},
      {"copyright stays text", "© 2024", {}},
      {"emoji presentation by default", "Fête 🎉 ce soir", {"🎉"}},
      {"joined family", "👩\u200D👩\u200D👧 ok", {"👩\u200D👩\u200D👧"}},
      {"joiner to a text-default sign", "🏃\u200D♀\uFE0F", {"🏃\u200D♀\uFE0F"}},
      {"dangling joiner is left out", "🎉\u200Dx", {"🎉"}},
      {"tag sequence", "🏴\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F", {"🏴\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F"}},
      {"ill-formed bytes are text", std::string("a\xff\xfe 1"), {}},
      {"emoji after ill-formed bytes", std::string("\xc3 🎉"), {"🎉"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> got;
    // Offsets count bytes, not characters: in "🇫🇷 Paris" the flag is two code points of four bytes
    // each, so its run goes from 0 to 8.
    for (const ByteRange& r : emojiRuns(c.text)) {
      ASSERT_LE(r.begin, r.end);
      ASSERT_LE(r.end, c.text.size());
      got.push_back(c.text.substr(r.begin, r.end - r.begin));
    }
    // Comparing whole lists also catches a run wrongly split or merged, such as two adjacent flags
    // coming back as two entries.
    EXPECT_EQ(got, c.emoji);
  }
}
