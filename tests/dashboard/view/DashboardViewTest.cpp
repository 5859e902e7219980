// The dashboard over the real composition root on fakes, in virtual time, on
// Wednesday 16 December 2026 in Paris (the test runs with TZ=Europe/Paris).
#include "DashboardFixture.h"
#include "dashboard/view/DashboardValues.h"
#include "base/WorkQueue.h"
#include "dashboard/CameraController.h"
#include "ui/RenderCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <future>

using namespace brim;
using namespace brim::ui;
using brim::test::december;
using brim::test::onIsland;
using brim::test::textIn;
using brim::test::texts;

namespace {

// The day numbers in strip order, the selected one marked "*".
Point mid(Rect r) { return {r.midX(), r.midY()}; }

std::vector<std::string> strip(ViewHost& host) {
  std::vector<std::pair<double, std::string>> cells;
  for (const char* tag : {"dashboard.day", "dashboard.day.selected"})
    for (Node* n : host.findByTag(tag))
      cells.push_back({n->frame().x, textIn(n) + (std::string(tag) == "dashboard.day.selected" ? "*" : "")});
  std::sort(cells.begin(), cells.end());
  std::vector<std::string> out;
  for (auto& c : cells) out.push_back(c.second);
  return out;
}

// Waits until every job queued on the camera's queue so far has run.
void drainCamera() {
  std::promise<void> done;
  WorkQueue::named(CameraController::kQueue).async([&] { done.set_value(); });
  done.get_future().wait();
}

// A piece drawn above the island, as the window makes one: a host of its
// own at the card's size, repainted by what it observes.
struct PaintedPiece final : NativeView {
  PaintedPiece(ViewHost::Root root, const std::function<std::vector<Subscription>(ViewHost&)>& observe)
      : offscreen(std::move(root), Size{DashboardView::kLeftColumn, CameraMirrorView::kHeight}, 2) {
    if (observe) subs = observe(offscreen.host());
  }
  void place(const NativePlacement& p) override { placed.push_back(p); }
  OffscreenHost offscreen;
  std::vector<Subscription> subs;
  std::vector<NativePlacement> placed;
};

// 80 × 60, blue on its left half and grey on its right.
std::vector<std::uint32_t> halves() {
  std::vector<std::uint32_t> px(80 * 60);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 80; ++x) px[std::size_t(y) * 80 + x] = x < 40 ? 0x000000c0u : 0x00c0c0c0u;
  return px;
}

struct Dashboard : test::DashboardFixture {
  std::unique_ptr<TestHost> host;
  bool shown = true;

  void SetUp() override {
    DashboardFixture::SetUp();
    model = AppRoot::create(platform());
    host = std::make_unique<TestHost>(
        [this](BuildContext&) {
          if (!shown) return EmptyView();
          return DashboardView(inputs(model->camera())).body();
        },
        Size{480, 272});
    host->host().observe(model->island);
    host->host().observe(model->data);
    host->host().observe(model->clipboard);
    host->update();
  }
  void TearDown() override {
    host.reset();
    DashboardFixture::TearDown();
    drainCamera();
  }
  void settle() {
    for (int i = 0; i < 40; ++i) {
      queue.advance(Seconds(0.05));
      host->update();
    }
  }
};

TEST(DashboardValues, StripDaysAreConsecutiveAcrossSummerTimeEnding) {
  // 25 October 2026: Paris goes back from UTC+2 to UTC+1 (a 25-hour day).
  std::tm tm{};
  tm.tm_year = 126, tm.tm_mon = 9, tm.tm_mday = 25, tm.tm_hour = 12, tm.tm_isdst = -1;
  WallTime noon = WallClock::from_time_t(std::mktime(&tm));
  for (std::int64_t offset : {-1, 0, 1}) {
    SCOPED_TRACE(offset);
    auto days = dashboard::stripDays(dashboard::startOfDay(noon), offset);
    ASSERT_EQ(days.size(), 5u);
    for (std::size_t i = 0; i < days.size(); ++i) {
      std::time_t t = WallClock::to_time_t(days[i]);
      std::tm parts{};
      localtime_r(&t, &parts);
      EXPECT_EQ(parts.tm_hour, 0);  // local midnight every day
      const int expected[3][5] = {{18, 19, 20, 21, 22}, {23, 24, 25, 26, 27}, {28, 29, 30, 31, 1}};
      EXPECT_EQ(parts.tm_mday, expected[offset + 1][i]);
    }
  }
}

TEST(DashboardValues, EventChoice) {
  const WallTime now = december(16, 10);
  auto ev = [](const char* title, WallTime start) { return EventInfo{title, start, start + std::chrono::hours(1)}; };
  struct Case {
    const char* name;
    std::vector<EventInfo> events;
    WallTime selected;
    std::optional<std::string> shown;
  };
  const Case cases[] = {
      {"a running event is skipped today", {ev("Course", december(16, 9)), ev("Réunion", december(16, 14))}, december(16, 0),
       "Réunion"},
      {"all started: the first", {ev("Café", december(16, 8)), ev("Course", december(16, 9))}, december(16, 0), "Café"},
      {"starting right now counts", {ev("Café", december(16, 8)), ev("Pile", now)}, december(16, 0), "Pile"},
      {"a future day: its first", {ev("A", december(18, 9)), ev("B", december(18, 11))}, december(18, 0), "A"},
      {"untitled", {ev("Évènement", december(17, 9))}, december(17, 0), "Évènement"},
      {"nothing that day", {ev("A", december(18, 9))}, december(16, 0), std::nullopt},
      {"begun the day before", {EventInfo{"Nuit", december(16, 23), december(17, 2)}}, december(17, 0), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = dashboard::shownEvent(c.events, c.selected, now);
    EXPECT_EQ(e ? std::optional<std::string>(e->title) : std::nullopt, c.shown);
  }
  std::vector<EventInfo> overnight{EventInfo{"Nuit", december(16, 23), december(17, 2)}};
  EXPECT_TRUE(dashboard::hasEvent(overnight, december(16, 0)));
  EXPECT_FALSE(dashboard::hasEvent(overnight, december(17, 0)));
}

TEST(DashboardValues, MusicBar) {
  const WallTime now = december(16, 10);
  auto track = [](bool playing, double position, double duration) {
    return MusicInfo{playing, "Titre", "Artiste", "Spotify", {}, position, duration};
  };
  struct Case {
    const char* name;
    std::optional<MusicInfo> music;
    double sampledAgo;
    double fraction;
  };
  const Case cases[] = {
      {"playing, sampled 10 s ago at 30 of 200", track(true, 30, 200), 10, 0.2},
      {"paused stays", track(false, 30, 200), 10, 0.15},
      {"past the end: full", track(true, 195, 200), 10, 1},
      {"duration 0: empty", track(true, 50, 0), 0, 0},
      {"no track", std::nullopt, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WallTime sampled = now - std::chrono::duration_cast<WallClock::duration>(Seconds(c.sampledAgo));
    double duration = c.music ? c.music->duration : 0;
    EXPECT_NEAR(dashboard::barFraction(dashboard::livePosition(c.music, sampled, now), duration), c.fraction, 1e-9);
  }
}

TEST(DashboardValues, ScrollSteps) {
  struct Case {
    const char* name;
    double dx, dy;
    ScrollPhase phase;
    int step;
  };
  const Case cases[] = {
      {"right, begun: back", 10, 0, ScrollPhase::began, -1},
      {"left, begun: forward", -10, 0, ScrollPhase::began, 1},
      {"not clearly horizontal", 7, 5, ScrollPhase::began, 0},
      {"just past the margin", 7.5, -5, ScrollPhase::began, -1},
      {"vertical", 0, 20, ScrollPhase::began, 0},
      {"same gesture", 30, 0, ScrollPhase::changed, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dashboard::stripStep(ScrollEvent{{0, 0}, c.dx, c.dy, c.phase}), c.step);
  }
}

TEST(DashboardValues, LowBattery) {
  EXPECT_TRUE(dashboard::lowBattery(BatteryInfo{19, false}));
  EXPECT_FALSE(dashboard::lowBattery(BatteryInfo{20, false}));
  EXPECT_FALSE(dashboard::lowBattery(std::nullopt));
}

TEST_F(Dashboard, StripCentredOnTodayAndMovedByFive) {
  EXPECT_EQ(strip(host->host()), (std::vector<std::string>{"14", "15", "16*", "17", "18"}));
  EXPECT_EQ(texts(host->host(), "dashboard.weekday"), (std::vector<std::string>{"L", "M", "MER.", "J", "V"}));
  EXPECT_EQ(texts(host->host(), "dashboard.month"), std::vector<std::string>{"Déc."});

  host->tap("dashboard.forward");
  settle();
  EXPECT_EQ(strip(host->host()), (std::vector<std::string>{"19", "20", "21", "22", "23"}));
  host->tap("dashboard.back");
  host->tap("dashboard.back");
  settle();
  EXPECT_EQ(strip(host->host()), (std::vector<std::string>{"9", "10", "11", "12", "13"}));
  EXPECT_EQ(texts(host->host(), "dashboard.month"), std::vector<std::string>{"Déc."});
}

TEST_F(Dashboard, AScrollAnywhereMovesTheStripOncePerGesture) {
  host->host().scrolled({60, 200}, 30, 0);  // over the clipboard card, to the right: back
  settle();
  EXPECT_EQ(strip(host->host()), (std::vector<std::string>{"9", "10", "11", "12", "13"}));
  host->host().scrolled({60, 200}, -30, 0);
  queue.advance(Seconds(0.05));
  host->host().scrolled({60, 200}, -30, 0);  // within the gesture: nothing more
  settle();
  EXPECT_EQ(strip(host->host()), (std::vector<std::string>{"14", "15", "16*", "17", "18"}));
}

TEST_F(Dashboard, StateStartsAfreshWhenTheTabComesBack) {
  host->tap("dashboard.forward");
  settle();
  host->tap(mid(host->host().findByTag("dashboard.day")[0]->frame()));
  settle();
  EXPECT_EQ(strip(host->host()), (std::vector<std::string>{"19*", "20", "21", "22", "23"}));
  shown = false;
  host->host().invalidate();
  host->update();
  shown = true;
  host->host().invalidate();
  host->update();
  EXPECT_EQ(strip(host->host()), (std::vector<std::string>{"14", "15", "16*", "17", "18"}));
  // The monitor of the first showing went with it: one scroll, one move.
  host->host().scrolled({60, 200}, -30, 0);
  settle();
  EXPECT_EQ(strip(host->host()), (std::vector<std::string>{"19", "20", "21", "22", "23"}));
}

TEST_F(Dashboard, ColumnsAndBattery) {
  EXPECT_DOUBLE_EQ(host->frame("dashboard.left").width, 170);
  EXPECT_DOUBLE_EQ(host->frame("dashboard.right").width, 254);
  struct Case {
    std::optional<BatteryInfo> battery;
    bool low;
  };
  for (const Case& c : {Case{BatteryInfo{19, false}, true}, Case{BatteryInfo{20, false}, false}, Case{std::nullopt, false}}) {
    model->data.battery = c.battery;
    host->update();
    EXPECT_EQ(host->count("dashboard.lowBattery"), c.low ? 1 : 0);
  }
}

TEST_F(Dashboard, ClipboardRowsConfirmForOneAndAHalfSeconds) {
  EXPECT_EQ(host->count("dashboard.clip.row"), 0);
  EXPECT_EQ(texts(host->host(), "dashboard.clipboard"), std::vector<std::string>{"Presse-papier"});
  for (const char* t : {"A", "B\nsuite"}) {
    pasteboard->copyText(t);
    queue.advance(Seconds(0.6));
  }
  host->update();
  ASSERT_EQ(texts(host->host(), "dashboard.clip.row"), (std::vector<std::string>{"B suite", "A"}));

  // B, then A within 1.5 s: B loses its check at once; B's reset leaves A's.
  host->tap("dashboard.clip.row");  // the first row: "B suite"
  queue.runPending();
  host->update();
  EXPECT_EQ(texts(host->host(), "dashboard.clip.confirmed"), std::vector<std::string>{"B suite"});
  EXPECT_EQ(pasteboard->text, "B\nsuite");  // the full text goes back
  queue.advance(Seconds(1));
  host->update();
  auto rows = host->host().findByTag("dashboard.clip.row");
  ASSERT_EQ(rows.size(), 1u);
  host->tap(mid(rows[0]->frame()));  // "A"
  queue.runPending();
  host->update();
  EXPECT_EQ(texts(host->host(), "dashboard.clip.confirmed"), std::vector<std::string>{"A"});
  EXPECT_EQ(texts(host->host(), "dashboard.clip.row"), std::vector<std::string>{"B suite"});
  EXPECT_LT(host->frame("dashboard.clip.confirmed").y, host->frame("dashboard.clip.row").y);  // A went to the top
  queue.advance(Seconds(0.6));  // B's reset: 1.6 s after it
  host->update();
  EXPECT_EQ(texts(host->host(), "dashboard.clip.confirmed"), std::vector<std::string>{"A"});
  EXPECT_EQ(*model->clipboard.items, (std::vector<std::string>{"A", "B\nsuite"}));  // no duplicate

  // The same row twice 1 s apart: gone 1.5 s after the first click.
  queue.advance(Seconds(2));
  host->update();
  ASSERT_EQ(host->count("dashboard.clip.confirmed"), 0);
  host->tap("dashboard.clip.row");
  queue.advance(Seconds(1));
  host->update();
  host->tap("dashboard.clip.confirmed");
  queue.advance(Seconds(0.49));
  host->update();
  EXPECT_EQ(host->count("dashboard.clip.confirmed"), 1);
  queue.advance(Seconds(0.02));
  host->update();
  EXPECT_EQ(host->count("dashboard.clip.confirmed"), 0);
}

TEST_F(Dashboard, MusicCard) {
  EXPECT_EQ(texts(host->host(), "dashboard.music.title"), std::vector<std::string>{"Aucune lecture"});
  // What plays here, as the system model names it (its poll has not run).
  EXPECT_EQ(texts(host->host(), "dashboard.music.artist"), std::vector<std::string>{model->data.playersName()});
  EXPECT_EQ(model->data.playersName(), "Aucun lecteur");
  EXPECT_EQ(host->count("dashboard.music.play"), 1);
  EXPECT_EQ(host->accessibilityLabel("dashboard.music.bar"), "0");
  model->data.positionSampledAt = queue.wallNow() - std::chrono::seconds(10);
  model->data.music = MusicInfo{true, "Chanson", "Groupe", "Spotify", {}, 30, 200};
  host->update();
  EXPECT_EQ(texts(host->host(), "dashboard.music.title"), std::vector<std::string>{"Chanson"});
  EXPECT_EQ(texts(host->host(), "dashboard.music.artist"), std::vector<std::string>{"Groupe"});
  EXPECT_EQ(host->accessibilityLabel("dashboard.music.bar"), "200");  // 20 %, in thousandths
  EXPECT_EQ(host->count("dashboard.music.pause"), 1);
  // Past the end between two polls: full.
  queue.advance(Seconds(200));
  host->update();
  EXPECT_EQ(host->accessibilityLabel("dashboard.music.bar"), "1000");
}

// At each half-second tick of a playing track only the bar is drawn again:
// the blurred artwork behind it and the cover's shadow are kept, not blurred
// again, and the island around them is left alone.
TEST_F(Dashboard, ABarTickRedrawsTheBarAlone) {
  std::vector<std::uint32_t> px(60 * 60);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = (i % 60) < 30 ? 0xffd04030u : 0xff3040d0u;
  const Image artwork = *Image::fromArgb(60, 60, px);
  model->data.positionSampledAt = queue.wallNow();
  model->data.music = MusicInfo{true, "Chanson", "Groupe", "Spotify", {}, 30, 200};
  TestHost big(
      [&](BuildContext&) {
        auto in = inputs(model->camera());
        in.artwork = artwork;
        return onIsland(std::move(in));
      },
      Size{480, 272}, 2);
  big.render();
  const std::size_t blurs = RenderCache::main().blurredLayersMade();
  const Rect bar = big.frame("dashboard.music.bar");
  ASSERT_GT(bar.width, 100);
  for (int tick = 0; tick < 4; ++tick) {
    SCOPED_TRACE(tick);
    queue.advance(Seconds(0.5));
    big.render();
    EXPECT_GT(big.lastRepaintedArea(), 0);
    // The bar's own pixels and their edges, not the 254 × 86 card.
    EXPECT_LT(big.lastRepaintedArea(), (bar.width + 8) * (bar.height + 8) * 4);
  }
  EXPECT_EQ(RenderCache::main().blurredLayersMade(), blurs);
}

// The dashboard at rest asks for no frame: the bar wakes the host only
// while the track plays short of its end.
TEST_F(Dashboard, AtRestItAsksForNoFrameUnlessTheTrackPlays) {
  struct Case {
    const char* name;
    std::optional<MusicInfo> music;
    bool ticks;
  };
  const Case cases[] = {
      {"no track", std::nullopt, false},
      {"paused", MusicInfo{false, "Chanson", "Groupe", "Spotify", {}, 30, 200}, false},
      {"played to its end", MusicInfo{true, "Chanson", "Groupe", "Spotify", {}, 200, 200}, false},
      {"no length known", MusicInfo{true, "Chanson", "Groupe", "Spotify", {}, 30, 0}, false},
      {"playing", MusicInfo{true, "Chanson", "Groupe", "Spotify", {}, 30, 200}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model->data.positionSampledAt = queue.wallNow();
    model->data.music = c.music;
    settle();
    const int builds = host->host().builds();
    for (int i = 0; i < 60; ++i) {
      queue.advance(Seconds(1.0 / 30));
      if (host->host().needsFrame()) host->update();
    }
    if (c.ticks) {
      EXPECT_NEAR(host->host().builds() - builds, 4, 1);
    } else {
      EXPECT_EQ(host->host().builds(), builds);
      EXPECT_FALSE(host->host().nextFrameTime());
    }
  }
}

TEST_F(Dashboard, EventCardFollowsTheSelectedDay) {
  auto ev = [](const char* title, WallTime start) { return EventInfo{title, start, start + std::chrono::hours(1)}; };
  model->data.events = std::vector<EventInfo>{ev("Course", december(16, 9)), ev("Réunion", december(16, 14)),
                                              ev("Dîner", december(18, 20))};
  host->update();
  EXPECT_EQ(texts(host->host(), "dashboard.event.title"), std::vector<std::string>{"Réunion"});
  EXPECT_EQ(texts(host->host(), "dashboard.event.time"), std::vector<std::string>{"14:00"});
  EXPECT_EQ(host->count("dashboard.dot"), 2);  // the 16th and the 18th
  auto days = host->host().findByTag("dashboard.day");
  ASSERT_EQ(days.size(), 4u);
  host->tap(mid(days[2]->frame()));  // the 17th
  settle();
  EXPECT_EQ(texts(host->host(), "dashboard.event.none"), std::vector<std::string>{"Rien de prévu"});
}

// The title is sized before the spacer: a short one shows whole, a long one
// fills the row up to the dot and the time.
TEST_F(Dashboard, TheEventTitleTakesItsWholeWidthWhenTheRowHasRoom) {
  const TextStyle titleStyle{Font::system(12.5, Font::semibold), Color::white()};
  struct Case {
    const char* title;
    bool whole;
  };
  const Case cases[] = {{"Réunion passée", true},
                        {"Point", true},
                        {"Revue trimestrielle du budget avec toute l'équipe de direction", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    model->data.events = std::vector<EventInfo>{EventInfo{c.title, december(16, 9), december(16, 10)}};
    host->update();
    TestHost alone([&](BuildContext&) { return Text(c.title, titleStyle).fixedSize().tag("t"); }, Size{900, 40});
    const double ideal = alone.frame("t").width;
    const Rect title = host->frame("dashboard.event.title"), time = host->frame("dashboard.event.time");
    // Between them: 10, the spacer's 6 at least, 10, the 5-point dot, 10.
    const double room = time.minX() - 41 - title.minX();
    EXPECT_EQ(room >= ideal, c.whole) << "room " << room << " for " << ideal;
    EXPECT_NEAR(title.width, std::min(ideal, room), 0.5);
  }
}

}  // namespace

namespace {

// Drawn at scale 2 over the island's black: the selected day's white disc,
// the cards' faint fills, and no pixel drawn outside the 480 × 272 tab.
TEST_F(Dashboard, RendersTheSelectedDayAndTheCards) {
  model->data.events = std::vector<EventInfo>{EventInfo{"Réunion", december(16, 14), december(16, 15)}};
  for (const char* t : {"Premier texte copié", "Une ligne\nsur deux"}) {
    pasteboard->copyText(t);
    queue.advance(Seconds(0.6));
  }
  TestHost big(
      [this](BuildContext&) {
        return onIsland(inputs());
      },
      Size{480, 272}, 2);
  big.update();
  const Bitmap& b = big.render();
  if (const char* dir = std::getenv("TMPDIR")) b.writePng(std::string(dir) + "/dashboard.png");
  Rect selected = big.frame("dashboard.day.selected");
  // The disc, beside the black number.
  Rgba8 disc = b.pixel(int((selected.x + 3) * 2), int(selected.midY() * 2));
  EXPECT_GT(disc.r, 240);
  Rect event = big.frame("dashboard.event");
  Rgba8 card = b.pixel(int((event.x + 4) * 2), int(event.midY() * 2));
  EXPECT_GT(card.r, 8);  // white at 6 % over black
  EXPECT_LT(card.r, 30);
  Rect left = big.frame("dashboard.left");
  EXPECT_EQ(b.pixel(int((left.maxX() + 8) * 2), int(event.midY() * 2)).r, 0);  // the gutter stays black
}

TEST_F(Dashboard, ClickingActivateThenLeavingAtOnceEndsStopped) {
  camera->holdConfigure(true);  // a slow camera: the start is still configuring
  EXPECT_EQ(host->count("dashboard.camera.activate"), 1);
  host->tap("dashboard.camera.activate");
  host->update();
  EXPECT_EQ(host->count("dashboard.camera.activate"), 0);
  shown = false;
  host->host().invalidate();
  host->update();
  camera->holdConfigure(false);
  drainCamera();
  EXPECT_EQ(camera->log(), (std::vector<std::string>{"#0 configure", "#0 start", "#0 stop", "#0 destroy"}));
  EXPECT_FALSE(camera->running(0));
}

TEST_F(Dashboard, ComingBackShowsTheButtonAndAClickMakesANewSession) {
  host->tap("dashboard.camera.activate");
  host->update();
  drainCamera();
  EXPECT_TRUE(camera->running(0));
  shown = false;
  host->host().invalidate();
  host->update();
  shown = true;
  host->host().invalidate();
  host->update();
  drainCamera();
  EXPECT_FALSE(camera->running(0));
  EXPECT_EQ(host->count("dashboard.camera.activate"), 1);
  host->tap("dashboard.camera.activate");
  host->update();
  drainCamera();
  EXPECT_EQ(camera->sessions(), 2);
  EXPECT_TRUE(camera->running(1));
  auto log = camera->log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "#1 configure"), 1);
}

// A 4:3 picture, blue on its left half and grey on its right, in the
// 170 × 70 card at scale 2: mirrored (grey on the card's left, blue on its
// right) and filling the card (cropped top and bottom, no black bands).
TEST_F(Dashboard, ThePictureIsMirroredAndFillsTheCard) {
  TestHost big(
      [this](BuildContext&) {
        return onIsland(inputs(model->camera()));
      },
      Size{480, 272}, 2);
  big.update();
  big.tap("dashboard.camera.activate");
  big.update();
  drainCamera();
  std::vector<std::uint32_t> px(80 * 60);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 80; ++x) px[std::size_t(y) * 80 + x] = x < 40 ? 0x000000c0u : 0x00c0c0c0u;
  // The fixture's own dashboard made the first session; this card the last.
  ASSERT_TRUE(camera->deliver(camera->sessions() - 1, 80, 60, px));
  queue.runPending();
  big.update();
  ASSERT_EQ(big.count("dashboard.camera.picture"), 1);
  const Bitmap& b = big.render();
  Rect card = big.frame("dashboard.camera");
  auto at = [&](double x, double y) { return b.pixel(int(x * 2), int(y * 2)); };
  Rgba8 left = at(card.x + 6, card.midY()), right = at(card.maxX() - 6, card.midY());
  EXPECT_GT(left.r, 150);
  EXPECT_GT(left.g, 150);
  EXPECT_LT(right.r, 40);
  EXPECT_GT(right.b, 150);
  // Filled to the top and bottom rows, away from the rounded corners.
  for (double y : {card.y + 1.5, card.maxY() - 1.5}) {
    SCOPED_TRACE(y);
    EXPECT_GT(at(card.x + 40, y).r, 100);
    EXPECT_GT(at(card.maxX() - 40, y).b, 100);
  }
}

}  // namespace

namespace {

// Each camera picture repaints the mirror's own piece: the island's tree is
// neither rebuilt nor redrawn, and the piece shows the picture mirrored,
// filling the card inside its rounded corners. Leaving the tab tells the
// piece it left; the next showing's picture comes through the same piece.
TEST_F(Dashboard, EachPictureRepaintsTheMirrorsOwnPieceAlone) {
  std::shared_ptr<PaintedPiece> piece;
  int made = 0;
  auto mirror = std::make_shared<MirrorPiece>([&](ViewHost::Root root, auto observe) {
    ++made;
    piece = std::make_shared<PaintedPiece>(std::move(root), observe);
    return piece;
  });
  bool open = true;
  TestHost island(
      [&](BuildContext&) {
        if (!open) return EmptyView();
        auto in = inputs(model->camera());
        in.mirrorPiece = mirror;
        return DashboardView(std::move(in)).body();
      },
      Size{480, 272}, 2);
  auto activate = [&] {
    island.render();
    island.tap("dashboard.camera.activate");
    island.render();
    drainCamera();
    ASSERT_EQ(island.count("dashboard.camera.piece"), 1);
    EXPECT_EQ(island.count("dashboard.camera.picture"), 0) << "the picture is not drawn in the island's tree";
    ASSERT_TRUE(piece);
    ASSERT_FALSE(piece->placed.empty());
    EXPECT_TRUE(piece->placed.back().visible);
    EXPECT_EQ(piece->placed.back().frame, island.frame("dashboard.camera"));
    EXPECT_FALSE(piece->placed.back().allowsInput) << "clicks on the card reach the island";
  };
  activate();
  int session = camera->sessions() - 1;
  ASSERT_TRUE(camera->running(session));

  const int builds = island.host().builds();
  for (int n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    const int pieceBuilds = piece->offscreen.host().builds();
    ASSERT_TRUE(camera->deliver(session, 80, 60, halves()));
    queue.runPending();
    island.render();
    EXPECT_EQ(island.host().builds(), builds) << "a picture rebuilt the island";
    EXPECT_EQ(island.lastRepaintedArea(), 0) << "a picture redrew the island";
    const Bitmap& b = piece->offscreen.render();
    EXPECT_EQ(piece->offscreen.host().builds(), pieceBuilds + 1);
    EXPECT_GT(piece->offscreen.lastRepaintedArea(), 0);
    auto at = [&](double x, double y) { return b.pixel(int(x * 2), int(y * 2)); };
    // Mirrored: grey at the card's left, blue at its right; filled to the
    // top and bottom rows between the corners.
    EXPECT_GT(at(6, 35).g, 150);
    EXPECT_GT(at(164, 35).b, 150);
    EXPECT_LT(at(164, 35).r, 40);
    EXPECT_EQ(at(0.5, 0.5).a, 0) << "the rounded corner is cut";
    EXPECT_EQ(at(169.5, 69.5).a, 0) << "the rounded corner is cut";
    EXPECT_EQ(at(40, 1.5).a, 255);
    EXPECT_EQ(at(130, 68.5).a, 255);
  }
  {
    // The border (white at 8 %) lies over the picture: the blue's top row
    // is lighter than the rows below it.
    const Bitmap& b = piece->offscreen.bitmap();
    EXPECT_GT(b.pixel(130 * 2, 0).r, b.pixel(130 * 2, 6).r + 10);
  }

  // Leaving: the capture stops, the piece is told it left.
  open = false;
  island.host().invalidate();
  island.render();
  drainCamera();
  EXPECT_FALSE(camera->running(session));
  EXPECT_FALSE(piece->placed.back().visible);

  // Coming back: the same piece shows the new session's pictures.
  open = true;
  island.host().invalidate();
  activate();
  EXPECT_EQ(made, 1);
  session = camera->sessions() - 1;
  ASSERT_TRUE(camera->running(session));
  ASSERT_TRUE(camera->deliver(session, 80, 60, 0x00c00000u));
  queue.runPending();
  EXPECT_GT(piece->offscreen.render().pixel(170, 70).r, 150) << "the new session's picture";
}

// A window that makes no piece: the picture is drawn in the island's tree.
TEST_F(Dashboard, WithoutAPieceThePictureIsDrawnInTheTree) {
  auto none = std::make_shared<MirrorPiece>([](ViewHost::Root, auto) { return std::shared_ptr<NativeView>(); });
  TestHost island(
      [&](BuildContext&) {
        auto in = inputs(model->camera());
        in.mirrorPiece = none;
        return DashboardView(std::move(in)).body();
      },
      Size{480, 272});
  island.update();
  island.tap("dashboard.camera.activate");
  island.update();
  drainCamera();
  EXPECT_EQ(island.count("dashboard.camera.piece"), 0);
  ASSERT_TRUE(camera->deliver(camera->sessions() - 1, 80, 60, halves()));
  queue.runPending();
  island.update();
  EXPECT_EQ(island.count("dashboard.camera.picture"), 1);
}

}  // namespace
