// The bridges' web views in the island: always in the window, shown only
// while a watched cast is on the cast tab.
#include "IslandFixture.h"
#include "island/kit/IslandShape.h"
#include "ui/NativeView.h"
#include "ui/Painter.h"

#include <cmath>
#include <map>

namespace brim::test {
namespace {

using Phase = CastBridge::Phase;

struct Placements final : ui::NativeView {
  std::vector<ui::NativePlacement> seen;
  void place(const ui::NativePlacement& p) override { seen.push_back(p); }
  const ui::NativePlacement& last() const { return seen.back(); }
};

struct IslandLayers : IslandFixture {
  std::map<WebView*, std::shared_ptr<Placements>> placed;

  void SetUp() override {
    IslandFixture::SetUp();
    view->setWebViewHosting([this](WebView& web) {
      auto p = std::make_shared<Placements>();
      placed[&web] = p;
      return p;
    });
  }
  FakeWebView& castPage() { return static_cast<FakeWebView&>(model->castBridge.webView()); }
  Placements& at(WebView& web) {
    auto it = placed.find(&web);
    if (it == placed.end()) ADD_FAILURE() << "never placed";
    static Placements none;
    return it == placed.end() ? none : *it->second;
  }
  // The cast page reports a phase (and its code, when it broadcasts); it
  // speaks once a cast has started it.
  void castPageSays(const std::string& json) {
    model->castBridge.start();
    castPage().post("veyCast", json);
    queue.runPending();
  }
  static std::string symbolUnder(ui::Node* n) {
    std::string found;
    std::function<void(ui::Node&)> walk = [&](ui::Node& c) {
      if (auto* s = dynamic_cast<ui::SymbolNode*>(&c); s && found.empty()) found = s->name();
      c.forEachChild(walk);
    };
    if (n) walk(*n);
    return found;
  }
};

TEST_F(IslandLayers, AtRestTheDropAndCastPagesAreOnePointSpecksTakingNoInput) {
  auto h = host();
  settle(*h);
  for (WebView* web : {&model->castBridge.webView(), &model->dropBridge.webView()}) {
    const auto& p = at(*web).last();
    EXPECT_TRUE(p.visible);  // still in the window: the page keeps running
    EXPECT_DOUBLE_EQ(p.frame.width, 1);
    EXPECT_DOUBLE_EQ(p.frame.height, 1);
    EXPECT_LE(p.opacity, 0.001);
    EXPECT_FALSE(p.allowsInput);
    // Inside the island's frame, at its top.
    EXPECT_GE(p.frame.x, islandX(model->island.shape().width));
    EXPECT_LE(p.frame.maxX(), islandX(model->island.shape().width) + model->island.shape().width);
    EXPECT_LE(p.frame.maxY(), model->island.shape().height);
  }
  EXPECT_EQ(h->count("party.web"), 0);
  EXPECT_EQ(placed.size(), 2u);
}

TEST_F(IslandLayers, ThePartyPageJoinsOnceItsBridgeExistsAndStays) {
  auto h = host();
  settle(*h);
  EXPECT_EQ(h->count("party.web"), 0);
  model->island.expanded = true;
  model->island.view = AppView::party;  // the tab creates the bridge
  settle(*h);
  ASSERT_NE(model->partyBridgeIfCreated(), nullptr);
  EXPECT_EQ(h->count("party.web"), 1);
  model->island.view = AppView::home;
  model->island.expanded = false;
  settle(*h);
  EXPECT_EQ(h->count("party.web"), 1);
  const auto& p = at(model->partyBridgeIfCreated()->webView()).last();
  EXPECT_TRUE(p.visible);
  EXPECT_DOUBLE_EQ(p.frame.width, 1);
  EXPECT_FALSE(p.allowsInput);
}

TEST_F(IslandLayers, TheVideoShowsOnlyWhileThisMachineWatchesOnTheExpandedCastTab) {
  struct Case {
    const char* name;
    bool expanded;
    AppView view;
    const char* code;  // "" unless this machine broadcasts
    const char* status;
    bool video;
  };
  const Case cases[] = {
      {"watching live", true, AppView::cast, "", "live", true},
      {"watching connected", true, AppView::cast, "", "connected", true},
      {"still connecting", true, AppView::cast, "", "connecting", false},
      {"reconnecting", true, AppView::cast, "", "reconnecting", false},
      {"broadcasting", true, AppView::cast, "123456", "live", false},
      {"collapsed", false, AppView::cast, "", "live", false},
      {"another tab", true, AppView::home, "", "live", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    castPageSays(R"({"type":"ready"})");
    if (*c.code) castPageSays(std::string(R"({"type":"code","code":")") + c.code + "\"}");
    castPageSays(std::string(R"({"type":"status","phase":")") + c.status + "\"}");
    model->island.expanded = c.expanded;
    model->island.view = c.view;
    auto h = host({kHostW, 420});  // the cast tab grows the island to 360 while watching
    settle(*h);
    EXPECT_EQ(view->castShowsVideo(), c.video);
    const auto& p = at(castPage()).last();
    EXPECT_TRUE(p.visible);
    EXPECT_EQ(p.allowsInput, c.video);
    EXPECT_EQ(h->count("cast.close"), c.video ? 1 : 0);
    if (c.video) {
      const Size s = model->island.shape();
      EXPECT_DOUBLE_EQ(p.frame.width, s.width);
      EXPECT_DOUBLE_EQ(p.frame.height, s.height);
      EXPECT_DOUBLE_EQ(p.frame.x, islandX(s.width));
      EXPECT_DOUBLE_EQ(p.frame.y, 0);
      EXPECT_DOUBLE_EQ(p.opacity, 1);
    } else {
      EXPECT_DOUBLE_EQ(p.frame.width, 1);
      EXPECT_LE(p.opacity, 0.001);
    }
  }
}

TEST_F(IslandLayers, CollapsingShrinksTheVideoAndExpandingAgainRestoresIt) {
  castPageSays(R"({"type":"ready"})");
  castPageSays(R"({"type":"status","phase":"live"})");
  model->island.expanded = true;
  model->island.view = AppView::cast;
  auto h = host();
  settle(*h);
  EXPECT_TRUE(at(castPage()).last().allowsInput);
  model->island.expanded = false;
  settle(*h);
  EXPECT_DOUBLE_EQ(at(castPage()).last().frame.width, 1);
  EXPECT_FALSE(at(castPage()).last().allowsInput);
  EXPECT_EQ(*model->castBridge.phase, Phase::live);  // the island changes nothing in the bridge
  model->island.expanded = true;
  settle(*h);
  EXPECT_DOUBLE_EQ(at(castPage()).last().frame.width, model->island.shape().width);
  EXPECT_TRUE(at(castPage()).last().allowsInput);
}

TEST_F(IslandLayers, TheaterButtonShowsTheActionsResultAndTogglesTheaterMode) {
  castPageSays(R"({"type":"ready"})");
  castPageSays(R"({"type":"status","phase":"live"})");
  model->island.expanded = true;
  model->island.view = AppView::cast;
  auto h = host({1400, 800});
  settle(*h);
  EXPECT_EQ(symbolUnder(h->find("cast.theater")), "arrow.up.left.and.arrow.down.right");
  h->tap("cast.theater");
  EXPECT_TRUE(*model->island.theater);
  settle(*h);
  EXPECT_EQ(symbolUnder(h->find("cast.theater")), "arrow.down.right.and.arrow.up.left");
  // The video follows the island to the theater size.
  EXPECT_DOUBLE_EQ(at(castPage()).last().frame.width, model->island.theaterSize->width);
  h->tap("cast.theater");
  EXPECT_FALSE(*model->island.theater);
}

TEST_F(IslandLayers, CloseEndsTheaterStopsTheCastAndGoesHomeStillExpanded) {
  castPageSays(R"({"type":"ready"})");
  castPageSays(R"({"type":"status","phase":"live"})");
  model->island.expanded = true;
  model->island.view = AppView::cast;
  model->island.theater = true;
  auto h = host({1400, 800});
  settle(*h);
  h->tap("cast.close");
  EXPECT_FALSE(*model->island.theater);
  EXPECT_EQ(*model->island.view, AppView::home);
  EXPECT_TRUE(*model->island.expanded);
  EXPECT_EQ(castPage().scripts().back(), "veyCast.stop()");
  EXPECT_EQ(castPage().loads.size(), 2u);  // reloaded
  queue.runPending();
  EXPECT_EQ(*model->castBridge.phase, Phase::idle);
  settle(*h);
  EXPECT_DOUBLE_EQ(at(castPage()).last().frame.width, 1);
}

TEST_F(IslandLayers, AroundTheVideoTheRoundCornersAreTheOutlinesOwnEdge) {
  // The video leaves the pixels its round corners pass through to the
  // island, which must draw there its plain outline: black, as opaque as
  // the outline covers each pixel, nothing drawn twice.
  castPageSays(R"({"type":"ready"})");
  castPageSays(R"({"type":"status","phase":"live"})");
  model->island.theaterSize = Size{1279.44, 848.92};  // a 1117-point screen's height
  model->island.expanded = true;
  model->island.view = AppView::cast;
  const Size hostSize{1320, 869};
  struct Case {
    const char* name;
    bool theater;
    double scale;
  };
  for (const Case& c : {Case{"theater", true, 1}, Case{"theater at scale 2", true, 2}, Case{"on the tab", false, 1},
                        Case{"on the tab at scale 2", false, 2}}) {
    SCOPED_TRACE(c.name);
    model->island.theater = c.theater;
    auto h = host(hostSize, c.scale);
    const ui::Bitmap& drawn = settle(*h, 3);
    ASSERT_TRUE(view->castShowsVideo());
    // The island's straight edges lie on whole points (the window is cut
    // in whole points, and each along them is the video's), as near the
    // island's size and the host's middle as they can.
    const Size s = model->island.shape();
    const Rect island = h->frame("island");
    for (double edge : {island.minX(), island.maxX(), island.maxY()}) EXPECT_EQ(edge, std::round(edge));
    EXPECT_NEAR(island.width, s.width, 1);
    EXPECT_NEAR(island.height, s.height, 0.5);
    EXPECT_NEAR(island.midX(), hostSize.width / 2, 0.5);
    const ui::Bitmap outline = ui::renderOffscreen(hostSize, c.scale, [&](ui::Painter& p) {
      p.fill(IslandShape{28}.path(island), ui::Color::black());
    });
    // The squares of the two round corners (radius 28), where the
    // video leaves the island the pixels the corner's curve passes through.
    int edge = 0;
    for (double x0 : {island.minX(), island.maxX() - 28})
      for (double y = island.maxY() - 28; y < island.maxY() + 1; y += 0.5 / c.scale)
        for (double x = x0; x < x0 + 28; x += 0.5 / c.scale) {
          const ui::Rgba8 got = drawn.at({x, y}), want = outline.at({x, y});
          edge += want.a > 0 && want.a < 255;
          ASSERT_NEAR(got.a, want.a, 2) << x << "," << y;
          if (want.a > 0 && want.a < 255) ASSERT_TRUE(got.r < 3 && got.g < 3 && got.b < 3) << x << "," << y;
        }
    EXPECT_GT(edge, 40);  // the corners' antialiased pixels were looked at
  }
}

}  // namespace
}  // namespace brim::test
