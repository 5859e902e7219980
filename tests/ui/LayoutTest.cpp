/*
 * These tests check where views end up, by comparing frames, text choices and pixels with values
 * worked out by hand. Most go through a test host: a closure builds the tree, the host lays it out
 * at a fixed size, and tagged views are looked up to read their frames in host coordinates.
 * Content smaller than the host is centred in it, which is where many of the expected offsets come
 * from. The drawing tests skip the host and render a view straight into a bitmap.
 */
#include "base/ManualQueue.h"
#include "ui/Node.h"
#include "ui/RenderCache.h"
#include "ui/TestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace brim;
using namespace brim::ui;

namespace {

const Color kBoxGrey = Color::rgb(0.5, 0.5, 0.5);

View greyBox(double w, double h, const char* tag) { return Rectangle(kBoxGrey).frame(w, h).tag(tag); }
// With no frame of its own, the rectangle takes whatever size it is offered, which makes it the
// flexible child in the cases below.
View flex(const char* tag) { return Rectangle(kBoxGrey).tag(tag); }

// A case lists only the tags worth checking; views it leaves out are not compared.
struct Expect {
  const char* tag;
  Rect frame;
};

struct Case {
  const char* name;
  Size host;
  // A function rather than a finished view, so the tree is made anew each time the host builds.
  std::function<View()> view;
  std::vector<Expect> expect;
};

}  // namespace

// Expected frames follow from simple sums. Two boxes of 20 and 30 with a gap of 5 take 55, so in a
// width of 100 they start at 22.5. A flexible child between the same boxes in 200 gets 200 - 20 -
// 30 = 150. When 50 + 8 + 50 = 108 must fit in 80, nothing shrinks below its minimum and the
// excess spills evenly, starting at -14. The padding insets run top, leading, bottom, trailing: 1,
// 2, 3, 4 around a 20 by 10 box give 26 by 14, with the box 2 in and 1 down.
TEST(Layout, ProposesAndPlacesLikeThePlatform) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  const std::vector<Case> cases = {
      {"fixed children side by side",
       {100, 20},
       [] { return HStack({greyBox(20, 10, "a"), greyBox(30, 10, "b")}, 5); },
       {{"a", {22.5, 5, 20, 10}}, {"b", {47.5, 5, 30, 10}}}},
      {"a flexible child takes what the fixed ones leave",
       {200, 20},
       [] { return HStack({greyBox(20, 10, "a"), flex("f"), greyBox(30, 10, "b")}, 0); },
       {{"a", {0, 5, 20, 10}}, {"f", {20, 0, 150, 20}}, {"b", {170, 5, 30, 10}}}},
      {"flexible children share equally",
       {200, 20},
       [] { return HStack({flex("f"), flex("g")}, 10); },
       {{"f", {0, 0, 95, 20}}, {"g", {105, 0, 95, 20}}}},
      {"a spacer keeps its minimum when space runs out",
       {80, 10},
       [] { return HStack({greyBox(50, 10, "a"), Spacer().tag("s"), greyBox(50, 10, "b")}, 0); },
       {{"a", {-14, 0, 50, 10}}, {"s", {36, 5, 8, 0}}, {"b", {44, 0, 50, 10}}}},
      {"a spacer pushes to the edges",
       {200, 10},
       [] { return HStack({greyBox(50, 10, "a"), Spacer(), greyBox(50, 10, "b")}, 0); },
       {{"a", {0, 0, 50, 10}}, {"b", {150, 0, 50, 10}}}},
      {"padding adds around the content",
       {100, 100},
       [] { return greyBox(20, 10, "a").padding(EdgeInsets{1, 2, 3, 4}).tag("p"); },
       {{"p", {37, 43, 26, 14}}, {"a", {39, 44, 20, 10}}}},
      {"leading alignment in a vertical stack",
       {100, 100},
       [] { return VStack({greyBox(20, 10, "a"), greyBox(60, 10, "b")}, 4, HAlign::leading).tag("v"); },
       {{"v", {20, 38, 60, 24}}, {"a", {20, 38, 20, 10}}, {"b", {20, 52, 60, 10}}}},
      {"trailing alignment in a vertical stack",
       {100, 100},
       [] { return VStack({greyBox(20, 10, "a"), greyBox(60, 10, "b")}, 4, HAlign::trailing); },
       {{"a", {60, 38, 20, 10}}}},
      {"bottom alignment in a horizontal stack",
       {100, 100},
       [] { return HStack({greyBox(20, 10, "a"), greyBox(20, 30, "b")}, 0, VAlign::bottom); },
       {{"a", {30, 55, 20, 10}}}},
      {"flow wraps onto new rows",
       {130, 200},
       [] {
         // Two 40-point items and a gap of 10 take 90; a third would need 140, more than 130, so
         // each row holds two. Three rows with gaps of 5 are 40 tall, and centring them in 200
         // puts the first at y = 80.
         std::vector<View> items;
         const char* tags[] = {"i0", "i1", "i2", "i3", "i4"};
         for (auto* t : tags) items.push_back(greyBox(40, 10, t));
         return Flow(items, 10, 5).frame(130, std::nullopt, Alignment::topLeading());
       },
       {{"i0", {0, 80, 40, 10}}, {"i1", {50, 80, 40, 10}}, {"i2", {0, 95, 40, 10}}, {"i4", {0, 110, 40, 10}}}},
      {"a flexible frame fills its proposal",
       {300, 40},
       [] { return greyBox(20, 10, "a").frame(FlexFrame{std::nullopt, kUnbounded, std::nullopt, std::nullopt, Alignment::leading()}).tag("f"); },
       {{"f", {0, 15, 300, 10}}, {"a", {0, 15, 20, 10}}}},
      {"a maximum width caps the frame",
       {300, 40},
       [] { return flex("a").frame(FlexFrame{std::nullopt, 100.0, 0.0, 20.0, {}}).tag("f"); },
       {{"f", {100, 10, 100, 20}}}},
      {"grid columns share the width",
       {300, 100},
       [] {
         // Each column gets 100 and centres its cell, so a 20-wide box starts at 40 within it. The
         // first row is as tall as its tallest cell, 20, and with the gap of 4 and a second row of
         // 10 the grid is 34 tall, starting at y = 33. The 10-high cells of the first row are
         // centred at 38, and the second row begins at 57.
         return Grid({GridItem::flexible(), GridItem::flexible(), GridItem::flexible()},
                     {greyBox(20, 10, "c0"), greyBox(20, 20, "c1"), greyBox(20, 10, "c2"), greyBox(20, 10, "c3")}, 0, 4);
       },
       {{"c0", {40, 38, 20, 10}}, {"c1", {140, 33, 20, 20}}, {"c3", {40, 57, 20, 10}}}},
      {"z-stack aligns its layers",
       {100, 100},
       [] { return ZStack({greyBox(40, 40, "back"), greyBox(10, 10, "front")}, Alignment::bottomTrailing()); },
       {{"back", {30, 30, 40, 40}}, {"front", {60, 60, 10, 10}}}},
      {"background takes the content's size",
       {100, 100},
       [] { return greyBox(20, 10, "a").padding(5).background(flex("bg")); },
       {{"bg", {35, 40, 30, 20}}}},
      {"layout priority sizes a child first",
       {100, 20},
       [] {
         // The child with the higher priority is sized first and reaches its maximum of 70; the
         // other gets the remaining 30 of the 100 although it could grow to 80. Priority changes
         // only the order of sizing, not of placement, so "high" still comes second, at x = 30.
         return HStack({flex("low").frame(FlexFrame{std::nullopt, 80.0, std::nullopt, std::nullopt, {}}),
                        flex("high").frame(FlexFrame{std::nullopt, 70.0, std::nullopt, std::nullopt, {}}).layoutPriority(1)},
                       0);
       },
       {{"high", {30, 0, 70, 20}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case is captured by reference, which holds because the table outlives the host made in
    // each pass.
    TestHost host([&c](BuildContext&) { return c.view(); }, c.host);
    for (const Expect& e : c.expect) {
      SCOPED_TRACE(e.tag);
      Rect r = host.frame(e.tag);
      EXPECT_NEAR(r.x, e.frame.x, 0.01);
      EXPECT_NEAR(r.y, e.frame.y, 0.01);
      EXPECT_NEAR(r.width, e.frame.width, 0.01);
      EXPECT_NEAR(r.height, e.frame.height, 0.01);
    }
  }
}

// The short text keeps its natural width, below the 80 offered, while the long one fills exactly
// 80. Equal heights show that the long text was cut to one line rather than wrapped.
TEST(Layout, TextTakesItsWidthAndIsCutByItsFrame) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  TextStyle style{Font::system(13), Color::black()};
  TestHost host(
      [&](BuildContext&) {
        return VStack({Text("Bonjour", style).tag("short"), Text("Un texte bien trop long pour tenir ici", style).tag("long")}, 0)
            .frame(80, std::nullopt);
      },
      {200, 100});
  Rect s = host.frame("short"), l = host.frame("long");
  EXPECT_GT(s.width, 30);
  EXPECT_LT(s.width, 80);
  EXPECT_NEAR(l.width, 80, 0.01);
  EXPECT_NEAR(l.height, s.height, 0.01);  // one line, cut
}

// A text given in several forms shows the first that is whole in its frame,
// and the last, cut, where none is.
TEST(Layout, ATextOfSeveralFormsShowsTheFirstWholeOne) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  TextStyle style{Font::system(11), Color::black()};
  const std::vector<std::string> forms{"mpv Media Player", "mpv"};
  RenderCache& cache = RenderCache::main();
  // The frame widths below are derived from measured widths instead of fixed numbers, so the cases
  // hold whatever font metrics are in use.
  const double longW = TextNode(forms[0], style).sizeThatFits(Proposal::ideal(), cache).width;
  const double shortW = TextNode(forms[1], style).sizeThatFits(Proposal::ideal(), cache).width;
  // The gap guarantees that the "narrow" frame, one point short of the long form, still has room
  // for the whole short one.
  ASSERT_GT(longW, shortW + 20);
  struct Case {
    const char* tag;
    double width;  // the frame offered
    const char* shown;
    double shownWidth;
  };
  // "exact" checks that a form just as wide as its frame counts as whole. In "tiny" not even the
  // short form fits, so it is shown cut to the frame's width.
  const Case cases[] = {{"wide", longW + 1, "mpv Media Player", longW},
                        {"exact", longW, "mpv Media Player", longW},
                        {"narrow", longW - 1, "mpv", shortW},
                        {"tiny", shortW - 4, "mpv", shortW - 4}};
  TestHost host(
      [&](BuildContext&) {
        std::vector<View> rows;
        for (const Case& c : cases)
          rows.push_back(Text(forms, style).tag(c.tag).frame(c.width, std::nullopt, Alignment::leading()));
        // An empty string would fit in any frame and so win as the first whole form; it has to be
        // dropped before the choice is made.
        rows.push_back(Text(std::vector<std::string>{"", "seule", ""}, style).tag("one"));
        return VStack(std::move(rows), 0, HAlign::leading);
      },
      {300, 200});
  // The tag may belong to a wrapper around the text, so the search goes down through the wrapped
  // nodes until it meets the text node, and gives null if there is none.
  auto textAt = [&](const char* tag) -> const TextNode* {
    for (Node* n = host.find(tag); n; n = n->wrapped())
      if (auto* t = dynamic_cast<TextNode*>(n)) return t;
    return nullptr;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    const TextNode* t = textAt(c.tag);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->text(), c.shown);
    EXPECT_NEAR(t->frame().width, c.shownWidth, 0.01);
  }
  ASSERT_NE(textAt("one"), nullptr);
  EXPECT_EQ(textAt("one")->text(), "seule") << "empty forms are left out";
}

TEST(Layout, ScrollViewShowsContentBelowAfterScrolling) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  int tapped = -1;
  TestHost host(
      [&](BuildContext&) {
        std::vector<View> rows;
        for (int i = 0; i < 10; ++i) rows.push_back(greyBox(100, 30, "row").onTapGesture([&, i] { tapped = i; }));
        return ScrollView(VStack(rows, 0)).frame(100, 60);
      },
      {100, 60});
  host.tap(Point{50, 45});
  EXPECT_EQ(tapped, 1);
  host.scroll({50, 30}, 100);
  host.tap(Point{50, 45});
  EXPECT_EQ(tapped, 4);  // 45 + 100 = 145 → the fifth row
  // The ten rows are 300 tall in a view of 60, so the offset stops at 240 and the tap falls at 240
  // + 45 = 285, in the last row. Unclamped, there would be no row under the tap and the earlier
  // value 4 would remain.
  host.scroll({50, 30}, 1000);  // clamped at the end
  host.tap(Point{50, 45});
  EXPECT_EQ(tapped, 9);
}

// Sizes are in points and pixels are read at twice that. The square covers points 5 to 15, hence
// pixels 10 to 30: pixel 20 is inside it, and pixel 8 lies just outside, where the bitmap must
// stay transparent.
TEST(Layout, RenderViewDrawsAViewOnceAtItsScale) {
  Bitmap b = renderView(Rectangle(Color::rgb(1, 0, 0)).frame(10, 10), {20, 20}, 2);
  EXPECT_EQ(b.width(), 40);
  EXPECT_EQ(b.pixel(20, 20), (Rgba8{255, 0, 0, 255}));
  EXPECT_EQ(b.pixel(8, 20).a, 0);  // the 10-point square sits in the middle
}

TEST(Layout, FirstTextBaselineLinesUpTextsOfDifferentSizes) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  struct Case {
    const char* name;
    VAlign alignment;
    bool linedUp;
  };
  for (const Case& c : {Case{"first baseline", VAlign::firstTextBaseline, true}, Case{"centred", VAlign::center, false}}) {
    SCOPED_TRACE(c.name);
    TestHost host(
        [&](BuildContext&) {
          return HStack({Text("Titre", TextStyle{Font::system(13, Font::semibold), Color::black()}).tag("big"),
                         Text("+2", TextStyle{Font::system(10, Font::bold), Color::black()}).padding(EdgeInsets{1, 5, 1, 5}).tag("pill"),
                         Spacer(8), Rectangle(kBoxGrey).frame(6, 30).tag("bar"),
                         Text("Source", TextStyle{Font::system(10.5), Color::black()}).tag("small")},
                        6, c.alignment)
              .tag("row");
        },
        {300, 100});
    RenderCache& cache = host.host().cache();
    // A view that reports no baseline yields -1, which the check on the title just below rejects.
    auto baseline = [&](const char* tag) { return host.find(tag)->firstBaseline(cache).value_or(-1); };
    const double big = baseline("big");
    ASSERT_GT(big, 0);
    if (c.linedUp) {
      // The pill's text is wrapped in padding, so its baseline has to be passed up through the
      // wrapper with the top inset counted in.
      EXPECT_NEAR(baseline("pill"), big, 0.01);
      EXPECT_NEAR(baseline("small"), big, 0.01);
      // A view without text sits on the baseline with its bottom edge.
      EXPECT_NEAR(host.frame("bar").maxY(), big, 0.01);
      // The row is as tall as the tallest part above the line plus the
      // deepest below it, and centred in the host.
      Rect row = host.frame("row");
      EXPECT_NEAR(row.y + row.height / 2, 50, 0.01);
      // The bar stands 30 points above the line, higher than any of the texts, so it sets the top
      // of the row. The bottom is set by whichever text part reaches deepest, the pill's lower
      // padding included.
      EXPECT_NEAR(row.y, host.frame("bar").y, 0.01);
      EXPECT_NEAR(row.maxY(), std::max({host.frame("big").maxY(), host.frame("pill").maxY(), host.frame("small").maxY()}), 0.01);
    } else {
      // Centring lines up the middles of texts of different sizes, so their baselines must differ.
      // This shows that the agreement in the first case comes from the alignment and not from the
      // fonts.
      EXPECT_GT(std::fabs(baseline("small") - big), 0.5);
    }
  }
}

// A stack draws its children by their z-index, read through whatever
// modifiers wrap it, the outermost z-index counting; equal ones keep their
// order.
TEST(Layout, ZStackDrawsItsChildrenByTheirZIndex) {
  const Rgba8 red{255, 0, 0, 255}, blue{0, 0, 255, 255};
  const auto square = [](double r, double b) { return Rectangle(Color::rgb(r, 0, b)).frame(10, 10); };
  struct Case {
    const char* name;
    View first, second;
    Rgba8 top;
  };
  // A view without a z-index counts as 0, so raising the first to 1 or lowering the second to -1
  // both put red on top. With 5 inside and -1 outside, the outer -1 applies and the first square
  // drops below the second.
  const Case cases[] = {
      {"no z-index: the later on top", square(1, 0), square(0, 1), blue},
      {"a raised first child", square(1, 0).zIndex(1), square(0, 1), red},
      {"a lowered second child", square(1, 0), square(0, 1).zIndex(-1), red},
      {"under other modifiers", square(1, 0).zIndex(1).padding(0).opacity(1), square(0, 1), red},
      {"the outermost counts", square(1, 0).zIndex(5).zIndex(-1), square(0, 1), blue},
      {"equal ones keep their order", square(1, 0).zIndex(2), square(0, 1).zIndex(2), blue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both squares fill the whole 10-point bitmap, so the centre pixel shows only the one drawn
    // last.
    const Bitmap b = renderView(ZStack({c.first, c.second}), {10, 10}, 1);
    EXPECT_EQ(b.pixel(5, 5), c.top);
  }
}
