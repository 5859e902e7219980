/*
 * Checks the expanded island's row of tab buttons and the battery glyph through what they lay out
 * and draw. The tab tests change the shared fixture model, let the host settle, then read frames,
 * pixels or the tooltip; taps go the other way, from the host back into the model's view and
 * player state. The glyph tests need no model: each case builds its own small host from a
 * percentage and a charging flag. The attention rule is a plain function, tested without a host.
 */
#include "island/IslandFixture.h"
#include "island/TreeProbe.h"

#include "island/kit/BatteryGlyph.h"
#include "pet/panel/NuveloTabButton.h"
#include "island/kit/TabBarView.h"
#include "ui/Node.h"
#include "ui/RenderCache.h"

using namespace brim;
using namespace brim::test;
using namespace brim::ui;

namespace {

using TabBar = IslandFixture;

MusicInfo track() { return MusicInfo{true, "Titre", "Artiste", "Music", std::nullopt, 10, 200}; }

// The brightest pixel inside a frame: tells a lit symbol from a dim one.
Rgba8 brightest(const Bitmap& b, Rect r) {
  Rgba8 best;
  // Half-point steps read each device pixel once at scale 2 and twice at scale 1. The sum of red,
  // green and blue ranks the pixels, so alpha plays no part.
  for (double y = r.y; y < r.y + r.height; y += 0.5)
    for (double x = r.x; x < r.x + r.width; x += 0.5) {
      Rgba8 p = b.at({x, y});
      if (p.r + p.g + p.b > best.r + best.g + best.b) best = p;
    }
  return best;
}

// Tags of the items present, from left to right. Pairing each tag with its x lets the sort order
// them by position, so the order of the list below has no effect on the result; two items at the
// same x would fall back to the order of their tags.
std::vector<std::string> order(TestHost& h) {
  std::vector<std::pair<double, std::string>> items;
  for (const char* t : {"tab.home", "tab.music", "tab.dashboard", "tab.drop", "tab.nuvelo", "tab.cast", "tab.party",
                        "tab.dropHint", "battery"})
    if (h.count(t)) items.emplace_back(h.frame(t).x, t);
  std::sort(items.begin(), items.end());
  std::vector<std::string> out;
  for (auto& [x, t] : items) out.push_back(t);
  return out;
}

// One host goes through all the cases in turn, so each case sets every input, clearing what the
// one before it left. The two middle cases give only half of what the nuvelo tab needs: it is
// expected only with both a partner and a home token.
TEST_F(TabBar, ItemsInTheirOrderAndAbsentOnesTakeNoRoom) {
  model->island.expanded = true;
  auto h = host();
  struct Case {
    const char* name;
    bool playing, partner, foyer, drop, battery;
    std::vector<std::string> items;
  };
  const Case cases[] = {
      {"nothing playing, no pet, no battery", false, false, false, false, false,
       {"tab.home", "tab.dashboard", "tab.drop", "tab.cast", "tab.party"}},
      {"partner without a shared home", false, true, false, false, true,
       {"tab.home", "tab.dashboard", "tab.drop", "tab.cast", "tab.party", "battery"}},
      {"home token without a partner", false, false, true, false, false,
       {"tab.home", "tab.dashboard", "tab.drop", "tab.cast", "tab.party"}},
      {"everything", true, true, true, true, true,
       {"tab.home", "tab.music", "tab.dashboard", "tab.drop", "tab.nuvelo", "tab.cast", "tab.party", "tab.dropHint", "battery"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model->data.music = c.playing ? std::optional<MusicInfo>(track()) : std::nullopt;
    model->friendBridge.tavoli = c.partner ? std::optional<FriendBridge::Friend>(FriendBridge::Friend{"Léa", "L1"}) : std::nullopt;
    model->friendBridge.tavoliFoyer = c.foyer ? std::optional<std::string>("jeton") : std::nullopt;
    model->island.dropHover = c.drop;
    model->data.battery = c.battery ? std::optional<BatteryInfo>(BatteryInfo{80, false}) : std::nullopt;
    settle(*h, 1.5);
    EXPECT_EQ(order(*h), c.items);
    // 16 points between the home button and the next one.
    Rect home = h->frame("tab.home");
    // The second item is the music button while something plays and the dashboard otherwise, so
    // the gap is checked against whichever neighbour is really there.
    Rect next = h->frame(c.items[1]);
    EXPECT_NEAR(next.x - (home.x + home.width), 16, 0.01);
    EXPECT_NEAR(home.x, islandX(480) + 18, 0.01);
    EXPECT_NEAR(home.y, 11, 0.01);
    if (c.drop) {
      EXPECT_EQ(textOf(h->find("tab.dropHint")), "Lâcher ici");
      // Set in full, even in the fullest row: the flexible space gives way first.
      TextNode* hint = const_cast<TextNode*>(firstText(h->find("tab.dropHint")));
      // A hint squeezed by its neighbours would get a frame narrower than its ideal width; the
      // 0.01 only absorbs rounding.
      EXPECT_GE(hint->frame().width + 0.01, hint->sizeThatFits(Proposal::ideal(), h->host().cache()).width);
      EXPECT_NEAR(h->frame("tab.dropHint").x - (h->frame("tab.party").x + h->frame("tab.party").width), 8, 0.01);
    }
    if (c.battery) {
      // The battery is held to the trailing side, 14 points in, so its right edge lies 466 points
      // from islandX(480) whatever the other items take up.
      EXPECT_NEAR(h->frame("battery").x + h->frame("battery").width, islandX(480) + 480 - 14, 0.01);
    }
  }
}

// The accent's channels 1.0, 0.5 and 0.0 come out near 255, 128 and 0, which gives the bounds for
// the lit music button. A dim button stays under 130 in red.
TEST_F(TabBar, SelectionLightsOneButtonAndClicksSwitchTheView) {
  model->data.accent = SrgbColor{1.0, 0.5, 0.0, 1.0};
  model->data.music = track();
  model->island.expanded = true;
  auto h = host({kHostW, kHostH}, 2);
  // Playing turns the player on: the music button is lit in the accent.
  const Bitmap& b = settle(*h, 1.5);
  ASSERT_TRUE(*model->island.showPlayer);
  Rgba8 music = brightest(b, h->frame("tab.music"));
  EXPECT_GT(music.r, 245);
  EXPECT_NEAR(music.g, 128, 6);
  EXPECT_LT(music.b, 10);
  EXPECT_LT(brightest(b, h->frame("tab.home")).r, 130);

  h->tap("tab.home");
  EXPECT_FALSE(*model->island.showPlayer);
  EXPECT_EQ(*model->island.view, AppView::home);
  const Bitmap& b2 = settle(*h, 1.5);
  // Red is full in the accent and in white alike, so this tells lit from dim but not which of the
  // two colours is used.
  EXPECT_GT(brightest(b2, h->frame("tab.home")).r, 245);
  Rgba8 dim = brightest(b2, h->frame("tab.music"));
  EXPECT_LT(dim.r, 130);
  // Zero chroma means grey: no trace of the accent is left once the button goes dim.
  EXPECT_EQ(dim.chroma(), 0);

  struct Case {
    const char* tag;
    AppView view;
  };
  for (Case c : {Case{"tab.dashboard", AppView::dashboard}, Case{"tab.drop", AppView::drop}, Case{"tab.cast", AppView::cast},
                 Case{"tab.party", AppView::party}}) {
    SCOPED_TRACE(c.tag);
    // Starting from home each time makes sure the view seen afterwards comes from this tap and not
    // from the case before.
    model->island.view = AppView::home;
    settle(*h, 1.5);
    h->tap(c.tag);
    EXPECT_EQ(*model->island.view, c.view);
  }
  model->island.view = AppView::home;
  settle(*h, 1.5);
  h->tap("tab.music");
  EXPECT_TRUE(*model->island.showPlayer);
}

// The track, the partner and the home token are all set because the music and nuvelo buttons are
// absent without them and would have no frame to point at.
TEST_F(TabBar, HelpTexts) {
  model->data.music = track();
  model->friendBridge.tavoli = FriendBridge::Friend{"Léa", "L1"};
  model->friendBridge.tavoliFoyer = "jeton";
  model->island.expanded = true;
  auto h = host();
  settle(*h, 1.5);
  struct Case {
    const char* tag;
    const char* help;
  };
  for (Case c : {Case{"tab.home", "Accueil : amis et notifications"}, Case{"tab.music", "Musique en cours"}, Case{"tab.nuvelo", "Nuvelo"}}) {
    SCOPED_TRACE(c.tag);
    Rect r = h->frame(c.tag);
    h->move({r.x + r.width / 2, r.y + r.height / 2});
    EXPECT_EQ(h->host().tooltip(), c.help);
  }
  h->tap("tab.nuvelo");
  EXPECT_EQ(*model->island.view, AppView::nuvelo);
}

// The two drawings differ in the flag alone and are compared pixel by pixel.
TEST_F(TabBar, LowBatteryFlagDrawsNothingDifferent) {
  model->data.battery = BatteryInfo{40, false};
  auto draw = [&](bool low) {
    TestHost h([&](BuildContext&) { return TabBarView(model->island, Color::white(), DropHint::hidden, *model->data.battery, low ? LowBattery::yes : LowBattery::no).body().frame(480, 40); },
               {480, 40}, 2);
    const Bitmap& b = h.render();
    // The pixels are copied out because the bitmap is a reference into the host, which is
    // destroyed when the lambda returns.
    std::vector<Rgba8> px;
    for (int y = 0; y < b.height(); ++y)
      for (int x = 0; x < b.width(); ++x) px.push_back(b.pixel(x, y));
    return px;
  };
  EXPECT_EQ(draw(true), draw(false));
}

// The dot is wanted when something is unread or malade is true. An unset malade counts like false,
// and false does not cancel unread items, as the last case shows.
TEST(NuveloTabButton, AttentionDot) {
  struct Case {
    int unread;
    std::optional<bool> malade;
    bool dot;
  };
  const Case cases[] = {{0, std::nullopt, false}, {1, std::nullopt, true}, {0, true, true}, {0, false, false}, {2, false, true}};
  for (const Case& c : cases) EXPECT_EQ(NuveloTabButton::attention(c.unread, c.malade) == PetAttention::wanted, c.dot) << c.unread;
}

// Battery glyph, drawn alone at scale 4.
struct Glyph {
  std::unique_ptr<TestHost> host;
  // Points into what the host rendered, so it is valid only while the host lives.
  const Bitmap* bitmap;
  Glyph(std::int64_t percent, bool charging) {
    // The builder captures the percentage and the flag by value, so it does not depend on the
    // constructor's arguments after they are gone.
    host = std::make_unique<TestHost>([=](BuildContext&) { return BatteryGlyph(percent, charging).body().frame(40, 20, Alignment::topLeading()); },
                                      Size{40, 20}, 4);
    bitmap = &host->render();
  }
  // The glyph's own coordinates: its body starts at (0, 3.5) inside the 20-point row... found from the tree.
  Rgba8 at(double x, double y) {
    Rect r = host->frame("battery");
    return bitmap->at({r.x + x, r.y + y});
  }
};

TEST(BatteryGlyph, FillWidthAndColour) {
  struct Case {
    const char* name;
    std::int64_t percent;
    bool charging;
    Color fill;
    double fillEnd;  // points from the body's leading edge
  };
  const Case cases[] = {
      {"15 %: red", 15, false, BatteryGlyph::kRed, 1.2 + 24.6 * 0.15},
      {"16 %: white", 16, false, Color::white(), 1.2 + 24.6 * 0.16},
      {"5 % charging: green", 5, true, BatteryGlyph::kGreen, 1.2 + 24.6 * 0.05},
      {"80 % charging: green", 80, true, BatteryGlyph::kGreen, 1.2 + 24.6 * 0.8},
      {"100 %: full", 100, false, Color::white(), 25.8},
      {"140 %: still full", 140, false, Color::white(), 25.8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Glyph g(c.percent, c.charging);
    // Inside the fill, near its leading edge and away from the digits.
    const double y = 2.5;
    // Even the shortest fill, 5 %, reaches 1.2 + 1.23 = 2.43, so x = 2.2 is inside it in every
    // case.
    Rgba8 in = g.at(2.2, y);
    EXPECT_NEAR(in.r, c.fill.red * 255, 4);
    EXPECT_NEAR(in.g, c.fill.green * 255, 4);
    EXPECT_NEAR(in.b, c.fill.blue * 255, 4);
    EXPECT_EQ(in.a, 255);
    // Only the 5, 15 and 16 % cases get here; 80 % already ends at 20.88. For 15 % the samples lie
    // at 5.49, which must be empty, and 4.49, which must be opaque.
    if (c.fillEnd < 20) {
      // Just past the mask: the empty inside of the outline.
      EXPECT_LT(g.at(c.fillEnd + 0.6, y).a, 10);
      EXPECT_EQ(g.at(c.fillEnd - 0.4, y).a, 255);
    }
  }
  // 0 %: no fill at all.
  Glyph empty(0, false);
  EXPECT_LT(empty.at(2.2, 2.5).a, 10);
}

// The fill stops at 100 %, but the digits and the spoken label keep the value as given, so 140
// stays 140. Charging changes the label and leaves the digits alone.
TEST(BatteryGlyph, LabelAndAccessibility) {
  struct Case {
    std::int64_t percent;
    bool charging;
    const char* text;
    const char* label;
  };
  const Case cases[] = {{80, true, "80", "Batterie 80 %, en charge"},
                        {80, false, "80", "Batterie 80 %"},
                        {100, false, "100", "Batterie 100 %"},
                        {140, false, "140", "Batterie 140 %"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Glyph g(c.percent, c.charging);
    EXPECT_EQ(g.host->accessibilityLabel("battery"), c.label);
    auto* t = firstText(g.host->find("battery"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->text(), c.text);
    // Three digits are set one size smaller: 9 below 100, 8 from 100 up.
    EXPECT_EQ(t->style().font.size, c.percent < 100 ? 9 : 8);
  }
}

}  // namespace
