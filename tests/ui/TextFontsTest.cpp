// Which font draws what, as a user sees it. The suite runs these once under
// the project's pinned fonts and once under the machine's own font
// configuration (see CMakeLists.txt).
#include "ui/Bitmap.h"
#include "ui/Painter.h"
#include "ui/RenderCache.h"

#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace brim;
using namespace brim::ui;

namespace {

// Pure green: a glyph drawn from the text font shows nothing but green; the
// emoji font's digits are grey and its emoji in colour.
const Color kTextColour = Color::rgb(0, 1, 0);

// The family that draws each byte of the text.
std::vector<std::string> familyPerByte(const std::string& text, const TextStyle& style) {
  std::vector<std::string> out(text.size());
  PangoLayout* layout = RenderCache::main().layout(text, style, kUnbounded);
  PangoLayoutIter* it = pango_layout_get_iter(layout);
  do {
    PangoLayoutRun* run = pango_layout_iter_get_run_readonly(it);
    if (!run) continue;
    PangoFontDescription* d = pango_font_describe(run->item->analysis.font);
    std::string family = pango_font_description_get_family(d);
    pango_font_description_free(d);
    for (int i = run->item->offset; i < run->item->offset + run->item->length; ++i) out[std::size_t(i)] = family;
  } while (pango_layout_iter_next_run(it));
  pango_layout_iter_free(it);
  return out;
}

struct Ink {
  int text = 0;    // pixels in the text colour
  int other = 0;   // opaque enough pixels of any other colour
};

Ink inkOf(const Bitmap& b) {
  Ink ink;
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x) {
      Rgba8 p = b.pixel(x, y);
      if (p.a < 96) continue;
      if (p.r < 40 && p.b < 40)
        ++ink.text;
      else
        ++ink.other;
    }
  return ink;
}

Bitmap render(const std::string& text, const TextStyle& style) {
  Bitmap b = renderOffscreen({220, 40}, 2, [&](Painter& p) { p.text(text, style, {4, 4}); });
  if (const char* dir = std::getenv("BRIMLET_TEXT_PNG_DIR")) {
    static int n = 0;
    b.writePng(std::string(dir) + "/text-" + std::to_string(++n) + ".png");
  }
  return b;
}

}  // namespace

TEST(TextFonts, DigitsStayInTheTextFontAndColour) {
  struct Case {
    const char* text;
    Font font;
  };
  const std::vector<Case> cases = {
      {"il y a 1 min", Font::system(9.5, Font::medium)},
      {"0:07", Font::system(9, Font::medium).withMonospacedDigits()},
      {"+12", Font::system(10, Font::bold).withMonospacedDigits()},
      {"Réunion à 15 h", Font::system(12)},
      {"Réunion à 15 h, salle 3 #2 *", Font::system(13, Font::semibold)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const TextStyle style{c.font, kTextColour};
    const std::string text = c.text;
    std::vector<std::string> families = familyPerByte(text, style);
    for (std::size_t i = 0; i < text.size(); ++i) {
      char ch = text[i];
      if ((ch >= '0' && ch <= '9') || ch == '#' || ch == '*' || ch == ' ') {
        EXPECT_EQ(families[i], "Inter") << "byte " << i;
      }
    }
    Ink ink = inkOf(render(text, style));
    EXPECT_GT(ink.text, 40);
    EXPECT_EQ(ink.other, 0);
  }
}

TEST(TextFonts, EmojiAndTheirSequencesAreInColour) {
  for (const char* e : {"1\uFE0F\u20E3", "🇫🇷", "👍🏽", "❤\uFE0F"}) {
    SCOPED_TRACE(e);
    const TextStyle style{Font::system(20), kTextColour};
    const std::string text = std::string("a ") + e + " 5";
    std::vector<std::string> families = familyPerByte(text, style);
    for (std::size_t i = 2; i < text.size() - 2; ++i) EXPECT_EQ(families[i], "Noto Color Emoji") << "byte " << i;
    EXPECT_EQ(families.front(), "Inter");
    EXPECT_EQ(families.back(), "Inter");
    Ink ink = inkOf(render(text, style));
    EXPECT_GT(ink.other, 200);  // the emoji's own colours
    EXPECT_GT(ink.text, 20);    // "a" and "5" in the text colour
  }
}
