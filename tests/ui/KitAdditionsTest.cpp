// The brightness effect, the numeric text's cross-fade and the wrapping
// flow of items at their ideal sizes.
#include "EffectTable.h"
#include "base/ManualQueue.h"
#include "ui/Bitmap.h"
#include "ui/Node.h"
#include "ui/OffscreenHost.h"
#include "ui/Painter.h"
#include "ui/RenderCache.h"
#include "ui/TestHost.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace brim;
using namespace brim::ui;

namespace {

// The tag goes outside the frame, so looking it up gives the full w by h box.
View box(double w, double h, const char* tag) { return Rectangle(Color::white()).frame(w, h).tag(tag); }

}  // namespace

// The amount is a fraction of the full range: 0.07 adds about 18 levels, taking 128 to 146, 102 to
// 120 and an empty channel from 0 to 18. Results are held within 0 to 255, so white stays at 255,
// and -0.5 brings mid grey down to 0. For the half-covered colour the expected components equal
// the opaque ones and alpha stays 128, so the effect must not change coverage.
TEST(Brightness, AddsToEachComponentInProportionToCoverage) {
  test::expectEffectTable(
      {
          {"grey lifted", Color::rgb(0.5, 0.5, 0.5), 0.07, {146, 146, 146, 255}},
          {"dark red lifted on every channel", Color::rgb(0.4, 0, 0), 0.07, {120, 18, 18, 255}},
          {"white stays white", Color::white(), 0.07, {255, 255, 255, 255}},
          {"half-covered grey keeps its coverage", Color::rgb(0.5, 0.5, 0.5, 0.5), 0.07, {146, 146, 146, 128}},
          {"negative darkens", Color::rgb(0.5, 0.5, 0.5), -0.5, {0, 0, 0, 255}},
      },
      [](Painter& p, double amount) { return p.brightness(amount); });
}

TEST(Brightness, AsAViewEffectItRedrawsWhenItChanges) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  double amount = 0;
  TestHost h([&](BuildContext&) { return Rectangle(Color::rgb(0.5, 0.5, 0.5)).frame(10, 10).brightness(amount); }, {20, 20});
  const int before = h.render().at({10, 10}).r;
  EXPECT_NEAR(before, 128, 1);
  amount = 0.2;
  // Only the effect's amount differs between the two builds, not the rectangle's colour or size,
  // so the repaint checked below has to come from noticing the new amount. An amount of 0.2 adds
  // 51 levels.
  h.host().invalidate();
  const int after = h.render().at({10, 10}).r;
  EXPECT_NEAR(after, 128 + 51, 2);
  EXPECT_GT(h.lastRepaintedArea(), 0);
}

TEST(NumericText, ANewNumberCrossFadesOverTheOld) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  int n = 3;
  TextStyle style{Font::system(12), Color::white()};
  TestHost h([&](BuildContext&) { return NumericText(std::to_string(n), style, n).tag("nombre"); }, {60, 30});
  h.update();
  // Collects the strings of the text nodes currently in the tree, which reveals a fade: while it
  // runs, the old and the new number are both present. The walker is a std::function because it
  // has to pass itself on to each node's children.
  auto texts = [&] {
    std::vector<std::string> out;
    std::function<void(Node&)> walk = [&](Node& node) {
      if (auto* t = dynamic_cast<TextNode*>(&node)) out.push_back(t->text());
      node.forEachChild(walk);
    };
    walk(*h.host().root());
    return out;
  };
  EXPECT_EQ(texts(), std::vector<std::string>{"3"});
  n = 4;
  h.host().invalidate();
  queue.advance(Seconds(0.1));
  h.update();
  auto during = texts();
  // Both texts must be there, but their order in the tree is left open, so each is searched for.
  EXPECT_EQ(during.size(), 2u);
  EXPECT_NE(std::find(during.begin(), during.end(), "3"), during.end());
  EXPECT_NE(std::find(during.begin(), during.end(), "4"), during.end());
  // Forty steps of 1/60 s make about 0.67 s, by which time the old text must have been removed
  // from the tree, not merely become invisible.
  for (int i = 0; i < 40; ++i) {
    queue.advance(Seconds(1.0 / 60));
    h.update();
  }
  EXPECT_EQ(texts(), std::vector<std::string>{"4"});
  // The same number again is no change: nothing fades.
  h.host().invalidate();
  queue.advance(Seconds(0.05));
  h.update();
  EXPECT_EQ(texts(), std::vector<std::string>{"4"});
}

// Items are 6 points apart, both along a line and between lines. In a width of 300, two 100-point
// items take 206 and a third would need 312, so it starts a new line at y = 36, below the taller
// item of the first line (30 + 6). With no width given, lines break at 400: two 150-point items
// take 306 and a third would need 462. An item wider than the limit keeps its 500 points, but the
// reported width stays at 300.
TEST(Flux, MeasuresAndPlacesInWrappingLines) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  RenderCache& cache = RenderCache::main();
  struct Placed {
    const char* tag;
    Rect frame;
  };
  struct Case {
    const char* name;
    std::vector<View> items;
    std::optional<double> width;
    Size size;
    std::vector<Placed> placed;  // within a frame of the reported size at (0, 0)
  };
  const Case cases[] = {
      {"empty", {}, 300, {0, 0}, {}},
      {"empty with an open width", {}, std::nullopt, {0, 0}, {}},
      {"100 + 100 + 100 in 300",
       {box(100, 20, "a"), box(100, 30, "b"), box(100, 10, "c")},
       300,
       {206, 46},
       {{"a", {0, 0, 100, 20}}, {"b", {106, 0, 100, 30}}, {"c", {0, 36, 100, 10}}}},
      {"an open width breaks at 400",
       {box(150, 10, "a"), box(150, 10, "b"), box(150, 10, "c")},
       std::nullopt,
       {306, 26},
       {{"a", {0, 0, 150, 10}}, {"b", {156, 0, 150, 10}}, {"c", {0, 16, 150, 10}}}},
      {"an over-wide item sits alone and overflows",
       {box(50, 10, "a"), box(500, 10, "b"), box(50, 10, "c")},
       300,
       {300, 42},
       {{"a", {0, 0, 50, 10}}, {"b", {0, 16, 500, 10}}, {"c", {0, 32, 50, 10}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Measuring is checked on a bare node first; the measured height then sizes the frame for the
    // placement check, so the two have to agree.
    View v = Flux(c.items);
    Size s = v.node()->sizeThatFits({c.width, std::nullopt}, cache);
    EXPECT_DOUBLE_EQ(s.width, c.size.width);
    EXPECT_DOUBLE_EQ(s.height, c.size.height);
    // Placed in the width offered (the frame the parent gives).
    TestHost h([&](BuildContext&) { return Flux(c.items).frame(c.width.value_or(400), s.height, Alignment::topLeading()); },
               {c.width.value_or(400), std::max(1.0, s.height)});
    // The host is kept at least one point tall even when the empty flow measures 0.
    h.update();
    for (const Placed& p : c.placed) {
      SCOPED_TRACE(p.tag);
      Rect f = h.frame(p.tag);
      EXPECT_DOUBLE_EQ(f.x, p.frame.x);
      EXPECT_DOUBLE_EQ(f.y, p.frame.y);
      EXPECT_DOUBLE_EQ(f.width, p.frame.width);
      EXPECT_DOUBLE_EQ(f.height, p.frame.height);
    }
  }
}

// A removed scroll view stays in the tree while it fades, and is still drawn at its scrolled
// position. The rows add up to 336 points in an 80-point view, so the scroll by 40 gives it a real
// offset to read.
TEST(ScrollView, LeavingWithATransitionStillReadsItsOffset) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  bool shown = true;
  TestHost h(
      [&](BuildContext&) {
        std::vector<View> rows;
        for (int i = 0; i < 10; ++i) rows.push_back(Rectangle(Color::white()).frame(50, 30).tag("ligne"));
        std::vector<View> layers;
        if (shown) layers.push_back(ScrollView(VStack(std::move(rows), 4)).frame(60, 80).id("defile").transition(Transition::opacity()));
        return ZStack(std::move(layers));
      },
      {100, 100});
  h.update();
  h.scroll({50, 50}, 40);
  h.update();
  h.host().withAnimation(Animation::easeInOut(0.5), [&] { shown = false; });
  int during = 0;
  // The 40 frames cover about 0.67 s, past the 0.5 s fade. The sample at i = 5 is taken 0.1 s in,
  // when all ten rows must still be present; after the loop none may remain.
  for (int i = 0; i < 40; ++i) {
    queue.advance(Seconds(1.0 / 60));
    h.update();
    h.render();
    if (i == 5) during = h.count("ligne");
  }
  EXPECT_EQ(during, 10) << "the scroll view left at once";
  EXPECT_EQ(h.count("ligne"), 0);
}
