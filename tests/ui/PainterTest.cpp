#include "support/ProjectFonts.h"
#include "ui/Bitmap.h"
#include "ui/Painter.h"
#include "ui/RenderCache.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>
#include <unistd.h>

using namespace brim;
using namespace brim::ui;

namespace {

const Color kRed = Color::rgb(1, 0, 0);
const Color kBlue = Color::rgb(0, 0, 1);

// Bounding box of the pixels with any ink, in device pixels; empty if none.
Rect inkBounds(const Bitmap& b) {
  int x0 = b.width(), y0 = b.height(), x1 = -1, y1 = -1;
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x)
      if (b.pixel(x, y).a > 8) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  if (x1 < 0) return {};
  return {double(x0), double(y0), double(x1 - x0 + 1), double(y1 - y0 + 1)};
}

}  // namespace

TEST(Painter, ZeroScaleSkipsOnlyItsSubtree) {
  struct Case {
    const char* name;
    double sx, sy;
  };
  for (const Case& c : {Case{"zero x", 0, 1}, Case{"zero y", 1, 0}, Case{"nan", NAN, 1}, Case{"tiny", 1e-12, 1e-12}}) {
    SCOPED_TRACE(c.name);
    cairo_status_t status = CAIRO_STATUS_SUCCESS;
    Bitmap b = renderOffscreen({40, 20}, 1, [&](Painter& p) {
      if (auto s = p.scale(c.sx, c.sy, {10, 10})) {
        ADD_FAILURE() << "a degenerate scale must skip its content";
      }
      {
        auto s = p.scale(c.sx, c.sy);
        p.fill(Path::rect({0, 0, 20, 20}), kRed);  // drawn without checking: still skipped
        auto inner = p.translate(3, 3);
        p.fill(Path::rect({0, 0, 20, 20}), kRed);
      }
      p.fill(Path::rect({20, 0, 20, 20}), kBlue);
      status = cairo_status(p.cairo());
    });
    EXPECT_EQ(status, CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(b.pixel(5, 5), Rgba8{});
    EXPECT_EQ(b.pixel(30, 10), (Rgba8{0, 0, 255, 255}));
  }
}

TEST(Painter, TransformsAboutAnAnchor) {
  Bitmap b = renderOffscreen({40, 40}, 2, [&](Painter& p) {
    auto r = p.rotate(M_PI / 2, {20, 20});  // the bar along the top turns to the right side
    p.fill(Path::rect({0, 0, 40, 8}), kRed);
  });
  EXPECT_EQ(b.at({36, 20}).a, 255);
  EXPECT_EQ(b.at({20, 4}).a, 0);
  Bitmap m = renderOffscreen({40, 40}, 1, [&](Painter& p) {
    auto s = p.mirror({20, 20});
    p.fill(Path::rect({0, 0, 10, 40}), kRed);
  });
  EXPECT_EQ(m.at({35, 20}).a, 255);
  EXPECT_EQ(m.at({5, 20}).a, 0);
}

TEST(Painter, GroupOpacityFadesTheContentAsOne) {
  Bitmap b = renderOffscreen({30, 10}, 1, [&](Painter& p) {
    auto o = p.opacity(0.5);
    p.fill(Path::rect({0, 0, 20, 10}), kRed);
    p.fill(Path::rect({10, 0, 20, 10}), kRed);
  });
  // The overlap is no darker than the rest: the group was faded once.
  EXPECT_NEAR(b.pixel(15, 5).a, 128, 1);
  EXPECT_NEAR(b.pixel(5, 5).a, 128, 1);
  Bitmap none = renderOffscreen({10, 10}, 1, [&](Painter& p) {
    auto o = p.opacity(0);
    p.fill(Path::rect({0, 0, 10, 10}), kRed);
  });
  EXPECT_EQ(inkBounds(none), Rect{});
}

TEST(Painter, ClipAndEraseLayer) {
  Bitmap b = renderOffscreen({40, 40}, 1, [&](Painter& p) {
    {
      auto c = p.clip(Path::circle({20, 20}, 10));
      p.paint(kBlue);
    }
    auto l = p.layer();
    p.fill(Path::rect({0, 30, 40, 10}), kRed);
    p.erase(Path::rect({0, 35, 40, 5}));
  });
  EXPECT_EQ(b.pixel(20, 20).a, 255);
  EXPECT_EQ(b.pixel(2, 2).a, 0);      // outside the clip
  EXPECT_EQ(b.pixel(20, 32).r, 255);  // the red band
  EXPECT_EQ(b.pixel(20, 37).a, 0);    // cut out of it
}

TEST(Painter, ShadowAndBlurSpreadAroundTheShape) {
  Bitmap sharp = renderOffscreen({60, 60}, 1, [&](Painter& p) { p.fill(Path::rect({20, 20, 20, 20}), kRed); });
  Bitmap shadowed = renderOffscreen({60, 60}, 1, [&](Painter& p) {
    auto s = p.shadow(Color::black(0.8), 4, {0, 6});
    p.fill(Path::rect({20, 20, 20, 20}), kRed);
  });
  EXPECT_EQ(sharp.pixel(30, 43).a, 0);
  // Below the square: a dark, partly transparent shadow.
  Rgba8 below = shadowed.pixel(30, 43);
  EXPECT_GT(below.a, 40);
  EXPECT_LT(below.a, 255);
  EXPECT_LT(below.r, 40);
  EXPECT_EQ(shadowed.pixel(30, 30), (Rgba8{255, 0, 0, 255}));  // the content itself, on top

  Bitmap blurred = renderOffscreen({60, 60}, 2, [&](Painter& p) {
    auto s = p.blur(3);
    p.fill(Path::rect({20, 20, 20, 20}), kRed);
  });
  Rgba8 edge = blurred.at({20.2, 30});
  EXPECT_GT(edge.a, 60);
  EXPECT_LT(edge.a, 200);
  EXPECT_GT(blurred.at({17, 30}).a, 0);
  EXPECT_EQ(blurred.at({30, 30}).a, 255);
}

TEST(Painter, StrokesCentredAndInside) {
  Bitmap b = renderOffscreen({40, 40}, 1, [&](Painter& p) {
    p.stroke(Path::rect({10, 10, 20, 20}), kRed, 4);
    StrokeStyle inside;
    inside.width = 2;
    inside.placement = StrokePlacement::inside;
    p.stroke(Path::rect({0, 0, 8, 8}), kBlue, inside);
  });
  EXPECT_EQ(b.pixel(8, 20).a, 255);   // outer half of the centred stroke
  EXPECT_EQ(b.pixel(11, 20).a, 255);  // inner half
  EXPECT_EQ(b.pixel(13, 20).a, 0);
  EXPECT_EQ(b.pixel(1, 4).b, 255);  // inside stroke
  EXPECT_EQ(b.pixel(4, 4).a, 0);
  EXPECT_EQ(b.pixel(9, 4).a, 0);  // nothing outside the outline
}

TEST(Painter, GradientsRunBetweenTheirStops) {
  Bitmap b = renderOffscreen({100, 10}, 1, [&](Painter& p) {
    p.fill(Path::rect({0, 0, 100, 10}), LinearGradient::even({kRed, kBlue}, {0, 0}, {100, 0}));
  });
  EXPECT_GT(b.pixel(1, 5).r, 240);
  EXPECT_GT(b.pixel(98, 5).b, 240);
  EXPECT_NEAR(b.pixel(50, 5).r, 128, 4);
  Bitmap r = renderOffscreen({40, 40}, 1, [&](Painter& p) {
    p.fill(Path::rect({0, 0, 40, 40}), RadialGradient{{{0, kRed}, {1, kRed.opacity(0)}}, {20, 20}, 0, 20});
  });
  EXPECT_GT(r.pixel(20, 20).a, 240);
  EXPECT_EQ(r.pixel(0, 0).a, 0);
}

TEST(Painter, GradientsToClearFadeWithoutGoingGrey) {
  Bitmap b = renderOffscreen({100, 10}, 1, [&](Painter& p) {
    p.fill(Path::rect({0, 0, 100, 10}), LinearGradient::even({Color::white(), Color::clear(), kBlue}, {0, 0}, {100, 0}));
  });
  Rgba8 quarter = b.pixel(25, 5), threeQuarters = b.pixel(75, 5);
  EXPECT_NEAR(quarter.a, 128, 3);
  EXPECT_EQ(quarter.r, 255);  // white at half opacity, not grey
  EXPECT_EQ(quarter.b, 255);
  EXPECT_NEAR(threeQuarters.a, 128, 3);
  EXPECT_EQ(threeQuarters.r, 0);  // blue on the other side of the clear stop
  EXPECT_EQ(threeQuarters.b, 255);
}

TEST(Painter, TextIsCutWithAnEllipsisAtItsWidth) {
  TextStyle style{Font::system(14), Color::black()};
  const std::string text = "Une notification beaucoup trop longue pour tenir";
  Bitmap b = renderOffscreen({300, 30}, 2, [&](Painter& p) {
    EXPECT_GT(p.measureText(text, style).width, 120);
    EXPECT_LE(p.measureText(text, style, 120).width, 120);
    p.text(text, style, {0, 0}, UnitPoint::topLeading(), 120);
  });
  Rect ink = inkBounds(b);
  EXPECT_GT(ink.maxX(), 100 * 2);
  EXPECT_LE(ink.maxX(), 120 * 2 + 1);
  PangoLayout* layout = RenderCache::main().layout(text, style, 120);
  EXPECT_TRUE(pango_layout_is_ellipsized(layout));
  EXPECT_FALSE(pango_layout_is_ellipsized(RenderCache::main().layout("Court", style, 120)));
}

// An underline runs under the whole text, below glyphs without descenders.
TEST(Painter, UnderlinedTextHasALineUnderIt) {
  TextStyle plain{Font::system(14), Color::black()};
  TextStyle under = plain;
  under.underline = true;
  auto draw = [](const TextStyle& s) {
    return renderOffscreen({100, 30}, 2, [&](Painter& p) { p.text("ace moi", s, {2, 2}, UnitPoint::topLeading()); });
  };
  Bitmap a = draw(plain), b = draw(under);
  Rect inkA = inkBounds(a), inkB = inkBounds(b);
  EXPECT_GT(inkB.maxY(), inkA.maxY() + 1);
  // Its bottom row is one line across the text, gaps between words included.
  int row = int(inkB.maxY()) - 1, inked = 0;
  for (int x = int(inkA.minX()); x < int(inkA.maxX()); ++x)
    if (b.pixel(x, row).a > 100) ++inked;
  EXPECT_GT(inked, int(inkA.width * 0.9));
}

TEST(Painter, SingleLineShrinksBeforeCutting) {
  RenderCache& cache = RenderCache::main();
  TextStyle style{Font::system(20), Color::black()};
  double natural = 0;
  renderOffscreen({10, 10}, 1, [&](Painter& p) { natural = p.measureText("Bonjour Vey", style).width; });
  ASSERT_GT(natural, 40);
  style.minimumScale = 0.8;
  PangoLayout* shrunk = cache.layout("Bonjour Vey", style, natural * 0.9);
  EXPECT_FALSE(pango_layout_is_ellipsized(shrunk));
  PangoLayout* cut = cache.layout("Bonjour Vey", style, natural * 0.5);
  EXPECT_TRUE(pango_layout_is_ellipsized(cut));
}

TEST(Painter, TextWrapsToItsLineLimit) {
  TextStyle style{Font::system(13), Color::black()};
  style.lineLimit = 2;
  Size one, two, many;
  renderOffscreen({10, 10}, 1, [&](Painter& p) {
    one = p.measureText("mot", style, 100);
    two = p.measureText("un texte qui passe sur plusieurs lignes sans peine aucune", style, 100);
    TextStyle free = style;
    free.lineLimit = 0;
    many = p.measureText("un texte qui passe sur plusieurs lignes sans peine aucune", free, 100);
  });
  EXPECT_NEAR(two.height, 2 * one.height, 1);
  EXPECT_GT(many.height, 2.5 * one.height);
  EXPECT_LE(two.width, 100);
}

TEST(Painter, OneLineTextShowsBreaksAndTabsAsSpaces) {
  RenderCache& cache = RenderCache::main();
  TextStyle style{Font::system(12), Color::black()};
  struct Case {
    const char* name;
    std::string text, shown;
  };
  const std::vector<Case> cases = {
      {"line feeds", "Bonjour\nÀ demain\n", "Bonjour À demain "},
      {"tab and CR LF", "a\tb\r\nc\rd", "a b c d"},
      {"separators", "un\u2028deux\u2029trois\u0085quatre\v\f", "un deux trois quatre  "},
      {"nothing to change", "Réunion à 15 h 🎉", "Réunion à 15 h 🎉"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PangoLayout* l = cache.layout(c.text, style, kUnbounded);
    EXPECT_EQ(pango_layout_get_line_count(l), 1);
    EXPECT_EQ(std::string(pango_layout_get_text(l)), c.shown);
  }
  // A long text with breaks is cut on its one line.
  const std::string mail = "Bonjour,\n\nVoici le compte rendu de la réunion d'hier\n\tavec toutes les pièces jointes.";
  PangoLayout* cut = cache.layout(mail, style, 150);
  EXPECT_EQ(pango_layout_get_line_count(cut), 1);
  EXPECT_TRUE(pango_layout_is_ellipsized(cut));
  // Texts allowed several lines keep their breaks.
  style.lineLimit = 0;
  EXPECT_EQ(pango_layout_get_line_count(cache.layout("a\nb", style, kUnbounded)), 2);
}

TEST(Painter, EmojiAreDrawnInColour) {
  TextStyle style{Font::system(28), Color::black()};
  Bitmap b = renderOffscreen({60, 50}, 2, [&](Painter& p) { p.text("🎉", style, {30, 25}, UnitPoint::center()); });
  int coloured = 0;
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x)
      if (b.pixel(x, y).a > 200 && b.pixel(x, y).chroma() > 100) ++coloured;
  EXPECT_GT(coloured, 200);
  // At the size asked for (the font's bitmap strike is scaled), centred.
  Rect ink = inkBounds(b);
  EXPECT_GT(ink.width, 28 * 0.6 * 2);
  EXPECT_LT(ink.width, 28 * 1.3 * 2);
  EXPECT_NEAR(ink.midX(), 60, 6);
}

TEST(Painter, SymbolsAreTintedMasks) {
  struct Case {
    const char* name;
  };
  for (const Case& c : {Case{"play.fill"}, Case{"xmark"}, Case{"sparkle"}, Case{"heart.fill"}, Case{"plus.circle.fill"},
                       Case{"calendar"}, Case{"display"}}) {
    SCOPED_TRACE(c.name);
    Bitmap b = renderOffscreen({20, 20}, 2, [&](Painter& p) { p.symbol(c.name, {2, 2, 16, 16}, kRed); });
    Rect ink = inkBounds(b);
    EXPECT_FALSE(ink.isEmpty());
    EXPECT_GE(ink.minX(), 3);
    EXPECT_LE(ink.maxX(), 37);
    for (int y = 0; y < b.height(); ++y)
      for (int x = 0; x < b.width(); ++x)
        if (b.pixel(x, y).a > 0) {
          ASSERT_EQ(b.pixel(x, y).g, 0) << x << "," << y;
        }
  }
  Bitmap unknown = renderOffscreen({20, 20}, 1, [&](Painter& p) { p.symbol("no.such.symbol", {0, 0, 20, 20}, kRed); });
  EXPECT_EQ(inkBounds(unknown), Rect{});
}

TEST(Painter, ImagesFillRoundedRects) {
  cairo_surface_t* src = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 2);
  cairo_t* cr = cairo_create(src);
  cairo_set_source_rgb(cr, 0, 1, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  Image img = Image::fromSurface(src);
  cairo_surface_destroy(src);
  Bitmap b = renderOffscreen({40, 40}, 1, [&](Painter& p) { p.image(img, {0, 0, 40, 40}, ContentMode::fill, 10); });
  EXPECT_EQ(b.pixel(0, 0).a, 0);  // rounded away
  EXPECT_EQ(b.pixel(20, 20), (Rgba8{0, 255, 0, 255}));
  Bitmap fit = renderOffscreen({40, 40}, 1, [&](Painter& p) { p.image(img, {0, 0, 40, 40}, ContentMode::fit); });
  EXPECT_EQ(fit.pixel(20, 5).a, 0);  // letterboxed: 40 × 20 in the middle
  EXPECT_EQ(fit.pixel(20, 20).a, 255);
}

TEST(Painter, Rotation3DNarrowsTheContentInPerspective) {
  Bitmap flat = renderOffscreen({100, 60}, 1, [&](Painter& p) { p.fill(Path::rect({10, 10, 80, 40}), kRed); });
  Bitmap turned = renderOffscreen({100, 60}, 1, [&](Painter& p) {
    auto r = p.rotation3D(M_PI / 3, {0, 1, 0}, {10, 10, 80, 40});
    p.fill(Path::rect({10, 10, 80, 40}), kRed);
  });
  Rect a = inkBounds(flat), b = inkBounds(turned);
  EXPECT_NEAR(a.width, 80, 1);
  EXPECT_GT(b.width, 45);
  EXPECT_LT(b.width, 55);
  // Perspective: one edge comes closer and grows taller than the other.
  auto columnHeight = [&](int x) {
    int n = 0;
    for (int y = 0; y < turned.height(); ++y) n += turned.pixel(x, y).a > 128;
    return n;
  };
  EXPECT_NE(columnHeight(int(b.minX()) + 2), columnHeight(int(b.maxX()) - 3));
}

TEST(Path, ContainsAndTrims) {
  Path r = Path::roundedRect({0, 0, 100, 40}, 20, CornerStyle::continuous);
  EXPECT_TRUE(r.contains({50, 20}));
  EXPECT_FALSE(r.contains({1, 1}));
  EXPECT_FALSE(r.contains({150, 20}));
  Path line = Path().moveTo({0, 0}).lineTo({100, 0});
  Path half = line.trimmed(0.25, 0.75);
  ASSERT_EQ(half.elements().size(), 2u);
  EXPECT_NEAR(half.elements()[0].p[0].x, 25, 1e-9);
  EXPECT_NEAR(half.elements()[1].p[0].x, 75, 1e-9);
  EXPECT_TRUE(line.trimmed(0.6, 0.4).empty());
}

TEST(Painter, DownscaledImagesKeepTheirPictureAtEverySize) {
  cairo_surface_t* src = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 100);
  cairo_t* cr = cairo_create(src);
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_rectangle(cr, 0, 0, 100, 100);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0, 0, 1);
  cairo_rectangle(cr, 100, 0, 100, 100);
  cairo_fill(cr);
  cairo_destroy(cr);
  Image img = Image::fromSurface(src);
  cairo_surface_destroy(src);
  for (double w : {40.0, 20.0, 40.0}) {
    SCOPED_TRACE(w);
    Bitmap b = renderOffscreen({w, w / 2}, 2, [&](Painter& p) { p.image(img, {0, 0, w, w / 2}, ContentMode::stretch); });
    EXPECT_EQ(b.at({w * 0.25, w / 4}), (Rgba8{255, 0, 0, 255}));
    EXPECT_EQ(b.at({w * 0.75, w / 4}), (Rgba8{0, 0, 255, 255}));
    EXPECT_EQ(b.at({w - 0.1, w / 2 - 0.1}).b, 255);  // reaches the far corner
  }
}

TEST(Bitmap, WritesAPngThatReadsBackTheSame) {
  Bitmap b = renderOffscreen({20, 10}, 2, [&](Painter& p) {
    p.fill(Path::rect({0, 0, 10, 10}), kRed);
    p.fill(Path::rect({10, 0, 10, 10}), kBlue.opacity(0.5));
  });
  char dir[] = "/tmp/brimlet-png-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string path = std::string(dir) + "/frame.png";
  ASSERT_TRUE(b.writePng(path));
  auto back = Image::loadPng(path);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->pixelWidth(), 40);
  EXPECT_EQ(back->pixelHeight(), 20);
  Bitmap again = renderOffscreen({40, 20}, 1, [&](Painter& p) { p.image(*back, {0, 0, 40, 20}, ContentMode::stretch); });
  EXPECT_EQ(again.pixel(5, 5), b.pixel(5, 5));
  EXPECT_EQ(again.pixel(35, 5).a, b.pixel(35, 5).a);
  EXPECT_FALSE(b.writePng(std::string(dir) + "/missing/folder/frame.png"));
  std::remove(path.c_str());
  rmdir(dir);
}

TEST(Painter, CachedDrawingWithTextIsDrawnOnce) {
  // A kept drawing that lays out text: the text's own cache entry must not
  // take the drawing's place, or it would be drawn (and kept) every frame.
  int draws = 0;
  auto frame = [&] {
    return renderOffscreen({40, 30}, 2, [&](Painter& p) {
      p.cached("painter-test.cached-text", {0, 0, 40, 30}, [&](Painter& g) {
        ++draws;
        g.text("z", TextStyle{Font::system(20, Font::heavy), Color::white()}, {5, 2});
      });
    });
  };
  Bitmap first = frame(), second = frame(), third = frame();
  EXPECT_EQ(draws, 1);
  EXPECT_GT(inkBounds(first).width, 4);
  EXPECT_EQ(inkBounds(third), inkBounds(first));
}

namespace {

// Where the ellipsis stands among the line's runs (the one run that draws
// one glyph for many letters): its index, and how many runs there are.
std::pair<int, int> ellipsisRun(PangoLayout* layout) {
  PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
  int index = -1, count = 0;
  for (GSList* r = line->runs; r; r = r->next, ++count) {
    auto* run = static_cast<PangoGlyphItem*>(r->data);
    if (run->glyphs->num_glyphs == 1 && run->item->length > 3) index = count;
  }
  return {index, count};
}

}  // namespace

TEST(Painter, AMiddleTruncatedLineKeepsItsEnd) {
  const std::string name = "rapport-annuel-de-la-societe-version-finale.pdf";
  TextStyle tail{Font::system(10), Color::black()};
  TextStyle middle = tail;
  middle.truncation = Truncation::middle;
  PangoLayout* t = RenderCache::main().layout(name, tail, 52);
  PangoLayout* m = RenderCache::main().layout(name, middle, 52);
  ASSERT_TRUE(pango_layout_is_ellipsized(t));
  ASSERT_TRUE(pango_layout_is_ellipsized(m));
  auto [tailAt, tailRuns] = ellipsisRun(t);
  auto [middleAt, middleRuns] = ellipsisRun(m);
  EXPECT_EQ(tailAt, tailRuns - 1);
  EXPECT_GE(middleAt, 1);
  EXPECT_LT(middleAt, middleRuns - 1);  // ".pdf" stays in sight after it
  int w = 0;
  pango_layout_get_pixel_size(m, &w, nullptr);
  EXPECT_LE(w, 52);
}

TEST(Painter, TrackingSpacesTheLettersOut) {
  TextStyle plain{Font::system(9, Font::bold), Color::black()};
  TextStyle tracked = plain;
  tracked.tracking = 1.2;
  double a = 0, b = 0;
  renderOffscreen({10, 10}, 1, [&](Painter& p) {
    a = p.measureText("3 FICHIERS", plain).width;
    b = p.measureText("3 FICHIERS", tracked).width;
  });
  // Ten letters, each 1.2 points further from the next.
  EXPECT_NEAR(b - a, 10 * 1.2, 1.3);
}

TEST(Painter, AClipOrAFillRedrawnInPartGivesThePixelsOfAWholeDraw) {
  // A frame redrawn over a small region under a clip outline, or over an
  // outline filled (the island's black): where the region lies inside a
  // convex outline the clip cuts nothing and the fill covers it all, where
  // it crosses the edge or the outline is concave the clip still cuts and
  // the fill follows the edge. Either way the region holds exactly the
  // pixels a whole draw gives.
  Path rounded;  // the island's outline: square top, round bottom
  rounded.moveTo({0, 0}).lineTo({60, 0}).lineTo({60, 28}).quadTo({60, 40}, {48, 40}).lineTo({12, 40}).quadTo({0, 40}, {0, 28}).close();
  Path hollow;  // a U: its arms hold the corners of a box spanning the gap
  hollow.moveTo({0, 0}).lineTo({60, 0}).lineTo({60, 40}).lineTo({45, 40}).lineTo({45, 12}).lineTo({15, 12}).lineTo({15, 40}).lineTo({0, 40}).close();
  Path dented;  // the bottom edge curves in, up to y 30 in its middle
  dented.moveTo({0, 0}).lineTo({60, 0}).lineTo({60, 40}).quadTo({30, 20}, {0, 40}).close();
  struct Case {
    const char* name;
    const Path* outline;
    Rect region;
    Point clear;  // a pixel the outline keeps clear, inside the region; x < 0: none
  };
  const Case cases[] = {
      {"inside a convex outline", &rounded, {20, 5, 20, 20}, {-1, -1}},
      {"inside the round corner, past its chord", &rounded, {44, 24, 12, 12}, {-1, -1}},
      {"across the round corner", &rounded, {40, 25, 20, 15}, {59, 39}},
      {"across a concave gap", &hollow, {5, 20, 50, 15}, {30, 25}},
      {"above a curve that bends in", &dented, {20, 5, 20, 20}, {-1, -1}},
      {"across a curve that bends in", &dented, {20, 20, 20, 15}, {30, 33}},
  };
  const Color kVeil = Color::rgb(0, 1, 0, 0.5);
  for (const Case& c : cases) for (bool clipped : {true, false}) {
    SCOPED_TRACE(std::string(c.name) + (clipped ? ", clipped" : ", filled"));
    auto draw = [&](Painter& p) {
      if (clipped) {
        auto clip = p.clip(*c.outline);
        p.fill(Path::rect({0, 0, 60, 40}), kRed);
        p.fill(Path::capsule({25, 8, 10, 24}), kBlue);
        return;
      }
      p.fill(Path::rect({0, 0, 60, 40}), kRed);
      p.fill(*c.outline, kVeil);
      p.fill(Path::capsule({25, 8, 10, 24}), kBlue);
    };
    for (double scale : {1.0, 2.0}) {
      Bitmap whole = renderOffscreen({60, 40}, scale, draw);
      Bitmap part({60, 40}, scale);
      renderRegion(part, {c.region}, draw);
      const int x0 = int(c.region.x * scale), y0 = int(c.region.y * scale);
      const int x1 = int(c.region.maxX() * scale), y1 = int(c.region.maxY() * scale);
      int differing = 0;
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) differing += !(part.pixel(x, y) == whole.pixel(x, y));
      EXPECT_EQ(differing, 0) << "scale " << scale;
      if (c.clear.x >= 0) {
        const auto px = part.pixel(int(c.clear.x * scale), int(c.clear.y * scale));
        // Outside the outline: nothing under a clip, no veil over a fill.
        if (clipped) {
          EXPECT_EQ(px.a, 0) << "scale " << scale;
        } else {
          EXPECT_EQ(px.g, 0) << "scale " << scale;
        }
      }
      EXPECT_EQ(part.pixel(int((c.region.x + 1) * scale), int((c.region.y + 1) * scale)).a, 255) << "scale " << scale;
    }
  }
}

TEST(Painter, AKeptPictureOffTheGridLaysDownTheSamePixelsFromItsOwnCopy) {
  // A kept picture whose place falls between device pixels is resampled
  // when laid down. Laid down again and again at the same place (a still
  // layer under something moving), it comes from a copy resampled once, and
  // each frame, whole or redrawn over a region, holds the pixels of the
  // first one, which resampled it directly. A picture that moves or stands
  // on whole pixels gets no copy.
  struct Case {
    const char* name;
    Point at;        // where the picture's box stands, in points
    double drift;    // points it moves by at each frame
    int copies;      // copies made over the frames
  };
  const Case cases[] = {
      {"a fraction down", {6, 4.3125}, 0, 1},
      {"a fraction across", {5.25, 4}, 0, 1},
      {"a fraction both ways", {5.7, 3.45}, 0, 1},
      {"on whole points", {6, 4}, 0, 0},
      {"moving", {5.1, 4.3}, 0.13, 0},
  };
  const Color kVeil = Color::rgb(0, 0.6, 0.2, 0.4);
  for (const Case& c : cases)
    for (double scale : {1.0, 2.0}) {
      SCOPED_TRACE(std::string(c.name) + ", scale " + std::to_string(scale));
      RenderCache cache;
      int draws = 0;
      auto draw = [&](int frame) {
        return [&, frame](Painter& q) {
          Painter p(q.cairo(), cache);
          p.fill(Path::rect({0, 0, 60, 40}), kBlue);
          const Point at{c.at.x + c.drift * frame, c.at.y};
          p.cached("painter-test.off-grid", {at.x, at.y, 30, 20}, [&](Painter& g) {
            ++draws;
            g.fill(Path::ellipse({at.x + 2, at.y + 2, 26, 16}), kRed);
            g.fill(Path::rect({at.x + 10, at.y, 5, 20}), kVeil);
          });
        };
      };
      std::vector<Bitmap> direct;  // each frame's picture resampled directly, from a fresh cache
      for (int frame = 0; frame < 6; ++frame) {
        RenderCache fresh;
        direct.push_back(renderOffscreen({60, 40}, scale, [&](Painter& q) {
          Painter p(q.cairo(), fresh);
          p.fill(Path::rect({0, 0, 60, 40}), kBlue);
          const Point at{c.at.x + c.drift * frame, c.at.y};
          p.cached("painter-test.off-grid", {at.x, at.y, 30, 20}, [&](Painter& g) {
            g.fill(Path::ellipse({at.x + 2, at.y + 2, 26, 16}), kRed);
            g.fill(Path::rect({at.x + 10, at.y, 5, 20}), kVeil);
          });
        }));
      }
      Bitmap kept({60, 40}, scale);
      for (int frame = 0; frame < 6; ++frame) {
        // Every other frame redraws only a band across the picture's edge.
        if (frame % 2)
          renderRegion(kept, {Rect{0, 3, 60, 12}}, draw(frame));
        else
          renderInto(kept, draw(frame));
        // A region redrawn holds the frame's pixels within it.
        const int y0 = frame % 2 ? int(3 * scale) : 0, y1 = frame % 2 ? int(15 * scale) : kept.height();
        int differing = 0;
        for (int y = y0; y < y1; ++y)
          for (int x = 0; x < kept.width(); ++x) differing += !(kept.pixel(x, y) == direct[std::size_t(frame)].pixel(x, y));
        EXPECT_EQ(differing, 0) << "frame " << frame;
      }
      EXPECT_EQ(cache.resampledCopiesMade(), std::size_t(c.copies));
      // Drawn once, wherever it was laid down.
      EXPECT_EQ(draws, 1);
      // The picture is there: a pixel inside its ellipse, and the blue around it.
      const Rgba8 inside = kept.pixel(int((c.at.x + c.drift * 5 + 22) * scale), int((c.at.y + 10) * scale));
      EXPECT_GT(inside.r, 200);
      EXPECT_EQ(kept.pixel(0, 0), (Rgba8{0, 0, 255, 255}));
    }
}

TEST(Painter, RegionsRedrawnFrameAfterFrameEachStartFromAFreshState) {
  // A kept frame is redrawn in parts with one context kept for it. What a
  // draw leaves behind (a path it never filled, a transform, a source, an
  // operator) reaches neither the next region's clip nor its drawing, and a
  // draw that puts the context in error does not stop the next one.
  for (double scale : {1.0, 2.0}) {
    SCOPED_TRACE(scale);
    auto first = [](Painter& p) {
      p.fill(Path::rect({0, 0, 60, 40}), kRed);
      cairo_t* cr = p.cairo();
      cairo_rectangle(cr, 40, 0, 20, 40);
      cairo_translate(cr, 25, 10);
      cairo_set_source_rgb(cr, 0, 1, 0);
      cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    };
    auto second = [](Painter& p) { p.fill(Path::rect({0, 0, 60, 40}), Color::rgb(0, 0, 1, 0.5)); };
    const Bitmap red = renderOffscreen({60, 40}, scale, first);
    const Bitmap veil = renderOffscreen({60, 40}, scale, second);
    Bitmap kept({60, 40}, scale);
    renderRegion(kept, {Rect{0, 0, 60, 40}}, first);
    cairo_t* context = kept.context();
    renderRegion(kept, {Rect{0, 0, 20, 40}}, second);
    EXPECT_EQ(kept.context(), context) << "the context was not kept";
    // The region's pixels, a device pixel of antialiasing beyond it.
    const int edge = int(20 * scale) + 1;
    int differing = 0;
    for (int y = 0; y < kept.height(); ++y)
      for (int x = 0; x < kept.width(); ++x) differing += !(kept.pixel(x, y) == (x < edge ? veil : red).pixel(x, y));
    EXPECT_EQ(differing, 0);

    renderRegion(kept, {Rect{0, 0, 60, 40}}, [](Painter& p) { cairo_scale(p.cairo(), 0, 0); });
    renderRegion(kept, {Rect{0, 0, 60, 40}}, second);
    EXPECT_EQ(kept.pixel(kept.width() - 1, kept.height() - 1), veil.pixel(0, 0));
  }
}
