// The launch sequence over the platform doubles, in virtual time: what it
// files, what the demo values do, when the panel takes the keyboard, Esc.
#include "AppFixture.h"

#include "app/AppDelegate.h"
#include "platform/GlobalInput.h"
#include "platform/InstanceRegistry.h"
#include "platform/IslandWindow.h"
#include "platform/Screens.h"
#include "ui/View.h"

#include <glib.h>

#include <cmath>
#include <functional>

using namespace brim;
using brim::test::AppFixture;

namespace {

// A window that records what the delegate asks of it.
struct FakeIslandWindow final : IslandWindow {
  ~FakeIslandWindow() override {
    if (events) events->push_back("window gone");
  }
  int shown = 0, reordered = 0, madeKey = 0, resignedKey = 0;
  std::optional<Rect> inputRect;
  bool isComposited = true;
  std::optional<std::vector<Rect>> drawn;  // the last shape set
  int shapesSet = 0;  // calls, also with the same shape
  std::vector<std::string>* events = nullptr;
  std::vector<Rect> frames;  // each show's
  void show(const Rect& r) override {
    ++shown;
    frames.push_back(r);
  }
  void orderOutAndIn() override { ++reordered; }
  void setInFront(bool f) override { front = f; }
  bool front = false;
  void makeKey() override { ++madeKey; }
  void resignKey() override { ++resignedKey; }
  void setInputRect(std::optional<Rect> rect) override { inputRect = rect; }
  std::optional<Rect> screenFrame() const override { return Rect{0, 0, 1728, 1117}; }
  void redraw() override {}
  mutable int compositedAsked = 0;
  bool composited() const override {
    ++compositedAsked;
    return isComposited;
  }
  // As the X window does when a compositor comes or goes.
  void setComposited(bool c) {
    isComposited = c;
    if (onNeedsRegion) onNeedsRegion();
  }
  void setShape(std::vector<Rect> pixels) override {
    ++shapesSet;
    if (drawn == pixels) return;
    drawn = std::move(pixels);
    // As the X window does: cut to nothing, it draws nothing that would tell.
    if (drawn->empty() && onNeedsRegion) onNeedsRegion();
  }
  void setViewHost(ui::ViewHost* h) override {
    host = h;
    if (events) events->push_back(h ? "bound" : "unbound");
  }
  std::shared_ptr<ui::NativeView> hostWebView(WebView&) override { return nullptr; }
  std::shared_ptr<ui::NativeView> hostPainted(ui::ViewHost::Root, Observe) override { return nullptr; }
  std::unique_ptr<ui::TextField> hostTextField(const ui::TextFieldStyle&) override { return nullptr; }
  ui::ViewHost* host = nullptr;
};

struct Launch : AppFixture {
  FakeScreens screens;
  FakeInstanceRegistry instances;
  FakeGlobalInput input;
  FakeIslandWindow* panel = nullptr;  // owned by the delegate
  int terminated = 0;
  std::shared_ptr<AppDelegate> delegate;
  DelegatePlatform::RestRelease restRelease;

  // No service the launch probes is on the network: a probe still running
  // when the test ends would land in a later one.
  AppPlatform offline() {
    AppPlatform p = platform();
    p.systemSettings.partyBaseURL = p.systemSettings.dropBaseURL = p.systemSettings.castBaseURL = "";
    return p;
  }
  void SetUp() override {
    AppFixture::SetUp();
    model = AppRoot::create(offline());
    screens.list.push_back({{0, 0, 1728, 1117}, 32, std::nullopt, std::nullopt, 1, "built-in", std::nullopt});
  }
  void TearDown() override {
    delegate.reset();
    AppFixture::TearDown();
  }
  void launch(std::optional<std::string> demo = std::nullopt,
              std::function<RootView(AppRoot&, IslandWindow&)> makeRoot = {}) {
    delegate = AppDelegate::create(
        DelegatePlatform{screens, instances, input,
                         [this] {
                           auto w = std::make_unique<FakeIslandWindow>();
                           panel = w.get();
                           return std::unique_ptr<IslandWindow>(std::move(w));
                         },
                         std::move(makeRoot), [](double) {}, [this] { ++terminated; }, std::move(demo), 0, {},
                         restRelease},
        *model);
    delegate->applicationDidFinishLaunching();
  }
  // The notices titled so.
  int filed(const std::string& title) const {
    int n = 0;
    for (const VeyNotif& v : *model->notices.notifications) n += v.title == title;
    return n;
  }
};

// Screens that come, go or change while the island runs: the panel goes to
// the screen the launch's rule picks now, with that screen's geometry, once
// per turn however many changes were told; with no screen it stays.
TEST_F(Launch, ThePanelFollowsTheScreensAsTheyChange) {
  const ScreenInfo builtIn = screens.list.front();
  ScreenInfo halved = builtIn;  // the same screen at twice the scale
  halved.frame = {0, 0, 864, 558.5};
  halved.safeAreaTop = 16;
  const ScreenInfo external{{864, 0, 2560, 1440}, 0, std::nullopt, std::nullopt, 7, "external", Rect{864, 0, 2560, 1400}};
  struct Step {
    const char* name;
    std::vector<ScreenInfo> list;
    std::optional<std::size_t> main;
    std::optional<ScreenInfo> placedOn;  // none: the panel stays
  };
  const Step steps[] = {
      {"its scale doubled", {halved}, 0, halved},
      {"another screen beside it", {halved, external}, 1, std::nullopt},
      {"its own screen gone", {external}, 0, external},
      {"no screen at all", {}, std::nullopt, std::nullopt},
      {"the first screen back", {builtIn, external}, 1, builtIn},
  };
  launch();
  ASSERT_EQ(panel->shown, 1);
  ASSERT_TRUE(panel->onScreensChanged);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const Rect before = panel->frames.back();
    const int shown = panel->shown;
    screens.list = step.list;
    screens.mainIndex = step.main;
    // A compositor tells of one change in several signals.
    for (int i = 0; i < 3; ++i) panel->onScreensChanged();
    EXPECT_EQ(panel->shown, shown) << "placed before the turn ended";
    advance(0.01);
    if (!step.placedOn) {
      EXPECT_EQ(panel->shown, shown);
      EXPECT_EQ(panel->frames.back(), before);
      continue;
    }
    ASSERT_EQ(panel->shown, shown + 1);
    const LaunchGeometry want = LaunchGeometry::compute(*step.placedOn);
    EXPECT_EQ(panel->frames.back(), want.panel);
    EXPECT_EQ(delegate->geometry()->screen, *step.placedOn);
    EXPECT_EQ(*model->island.screenW, step.placedOn->frame.width);
    EXPECT_EQ(*model->island.theaterSize, want.theaterSize);
    EXPECT_EQ(*model->island.maxHeight, want.panel.height - 20);
    if (want.notch) EXPECT_EQ(*model->island.notchH, want.notch->height);
  }
}

TEST_F(Launch, FullDiskAccessNoticeAfterThreeSecondsOnceAndNotOnThePermissionPage) {
  struct Case {
    const char* name;
    bool needsAccess;
    bool permissionPage;  // showing when the 3 s are up
    int filed;
  };
  const Case cases[] = {
      {"access missing", true, false, 1},
      {"permission page showing", true, true, 0},
      {"access granted", false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model = AppRoot::create(offline());
    launch();
    advance(1);
    model->feed.needsAccess = c.needsAccess;  // as the feed found it
    if (c.permissionPage) model->island.view = AppView::onboarding;
    advance(1.99);
    EXPECT_EQ(filed("Messages et Mail"), 0);
    advance(0.01);
    ASSERT_EQ(filed("Messages et Mail"), c.filed);
    if (c.filed) {
      const VeyNotif& n = model->notices.notifications->front();
      EXPECT_EQ(n.source, VeyNotif::Source::ai);
      EXPECT_EQ(n.body, "Autorise l'accès aux notifications (clic sur la liste)");
    }
    model->island.view = AppView::home;  // the page closed: still nothing more
    advance(30);
    EXPECT_EQ(filed("Messages et Mail"), c.filed);
    delegate.reset();
  }
}

TEST_F(Launch, DemoValues) {
  // A volume whose path a raw "file://" prefix would misread.
  DiskDescription d;
  d.volumeName = "DEMO";
  d.protocol = "USB";
  d.removable = true;
  d.devicePath = std::string(Volumes::kDevicePrefix) + "demo";
  volumes.descriptions["/media/u/Ma clé 100%"] = d;
  volumes.descriptions["/media/u/a%20b"] = d;
  volumes.capacities["/media/u/Ma clé 100%"] = VolumeCapacity{31'000'000'000, 12'000'000'000};
  volumes.capacities["/media/u/a%20b"] = VolumeCapacity{31'000'000'000, 12'000'000'000};

  struct Case {
    const char* demo;
    bool diskNotice;           // "DEMO" filed after 1.5 s
    std::optional<bool> player;  // the expanded home after 1.0 s, with or without the player
    bool diskImages;
  };
  const Case cases[] = {
      {"disk:/media/u/Ma clé 100%", true, std::nullopt, false},
      {"disk:/media/u/a%20b", true, std::nullopt, false},
      {"disk:/media/u/absent", false, std::nullopt, false},
      {"music", false, true, false},
      {"musical", false, false, false},
      {"musique", false, std::nullopt, false},  // does not start with "music"
      {"diskimages", false, std::nullopt, true},
      {"Music", false, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.demo);
    AppPlatform p = offline();
    p.demo = c.demo;  // the whole process obeys one value
    model = AppRoot::create(p);
    launch(c.demo);
    ASSERT_EQ(terminated, 0);
    EXPECT_FALSE(delegate->tickRunning());  // any demo value stops the tick
    if (c.player) {
      ASSERT_TRUE(model->data.music->has_value());
      EXPECT_EQ((*model->data.music)->title, "Titre de test");
      EXPECT_EQ((*model->data.music)->position, 62);
      EXPECT_EQ((*model->data.music)->duration, 214);
    }
    advance(0.99);
    EXPECT_FALSE(*model->island.expanded);
    advance(0.01);
    EXPECT_EQ(*model->island.expanded, c.player.has_value());
    if (c.player) {
      EXPECT_EQ(*model->island.view, AppView::home);
      EXPECT_EQ(*model->island.showPlayer, *c.player);
    }
    EXPECT_EQ(filed("DEMO"), 0);
    advance(0.5);
    EXPECT_EQ(filed("DEMO"), c.diskNotice ? 1 : 0);
    if (c.diskNotice) {
      const VeyNotif& n = model->notices.notifications->front();
      ASSERT_TRUE(n.url);
      char* path = g_filename_from_uri(n.url->c_str(), nullptr, nullptr);
      ASSERT_NE(path, nullptr) << *n.url;
      EXPECT_EQ(std::string(path), std::string(c.demo).substr(5));
      g_free(path);
    }
    EXPECT_EQ(model->disks.allowsImages(), c.diskImages);
    delegate.reset();
  }
}

// The panel shows the delegate's view host: bound at launch at the panel's
// size; the window is cut to the island as each frame lays it out, with or
// without a compositor; and the window lets go of the host before the host goes (the
// window's drawing still refers to it until then).
TEST_F(Launch, ThePanelDrawsTheRootViewAndLetsGoOfItsHostBeforeItGoes) {
  std::vector<std::string> events;
  struct Sentinel {
    explicit Sentinel(std::vector<std::string>* e) : events(e) {}
    ~Sentinel() { events->push_back("host gone"); }
    std::vector<std::string>* events;
  };
  launch(std::nullopt, [&events](AppRoot&, IslandWindow&) {
    auto sentinel = std::make_shared<Sentinel>(&events);  // lives as long as the host's root
    return RootView{[sentinel](ui::BuildContext&) { return ui::Rectangle(ui::Color::black()).frame(100, 30).tag("island"); },
                    {}};
  });
  ASSERT_NE(panel->host, nullptr);
  ASSERT_TRUE(delegate->geometry());
  EXPECT_EQ(panel->host->size(), delegate->geometry()->panel.size());
  EXPECT_EQ(panel->shown, 1);

  struct Case {
    const char* name;
    bool composited;
    double area;  // of the shape set after a frame
  };
  // Centred in the panel, the island's edges fall between pixels: a
  // compositor blends the row they touch.
  const Case cases[] = {{"composited", true, 100 * 31}, {"no compositor", false, 100 * 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    panel->setComposited(c.composited);
    panel->drawn.reset();
    panel->host->update();
    ASSERT_TRUE(panel->onFrameLaidOut);
    panel->onFrameLaidOut();
    ASSERT_TRUE(panel->drawn);
    double area = 0;
    for (const Rect& r : *panel->drawn) area += r.width * r.height;
    EXPECT_EQ(area, c.area);
  }

  panel->events = &events;
  delegate.reset();
  EXPECT_EQ(events, (std::vector<std::string>{"unbound", "host gone", "window gone"}));
}

// A frame where only a canvas that moves by itself changed lays out nothing
// new: the window's cut is not worked out again for it, but is after a
// build and when the compositor comes or goes.
TEST_F(Launch, TheShapeIsWorkedOutAgainOnlyForANewLayout) {
  launch(std::nullopt, [](AppRoot&, IslandWindow&) {
    return RootView{[](ui::BuildContext&) {
                      ui::Ticking moving{.interval = 0.1, .look = [](double t) { return std::hash<double>{}(t); },
                                         .draw = [](ui::Painter& p, Size s, double t) {
                                           p.fill(ui::Path::rect({0, 0, s.width * (0.5 + 0.5 * std::sin(t)), s.height}), ui::Color::white());
                                         }};
                      return ui::ZStack({ui::Rectangle(ui::Color::black()).frame(100, 30), ui::TickingCanvas(std::move(moving)).frame(40, 20)})
                          .tag("island");
                    },
                    {}};
  });
  ASSERT_NE(panel->host, nullptr);
  ASSERT_TRUE(panel->onFrameLaidOut);
  panel->host->update();
  panel->onFrameLaidOut();
  const int first = panel->shapesSet;
  ASSERT_GE(first, 1);
  const int builds = panel->host->builds();
  const int asked = panel->compositedAsked;
  for (int i = 0; i < 5; ++i) {
    advance(0.1);
    ASSERT_TRUE(panel->host->needsFrame());
    panel->host->update();
    EXPECT_FALSE(panel->host->damage().empty()) << "the canvas moved";
    panel->host->clearDamage();
    panel->onFrameLaidOut();
  }
  EXPECT_EQ(panel->host->builds(), builds);
  EXPECT_EQ(panel->shapesSet, first);
  // Nor is the screen asked again whether it has a compositor.
  EXPECT_EQ(panel->compositedAsked, asked);
  panel->host->invalidate();
  panel->host->update();
  panel->onFrameLaidOut();
  EXPECT_EQ(panel->shapesSet, first + 1);
  EXPECT_EQ(panel->compositedAsked, asked);
  panel->setComposited(!panel->isComposited);
  panel->onFrameLaidOut();
  EXPECT_EQ(panel->shapesSet, first + 2);
  EXPECT_EQ(panel->compositedAsked, asked + 1);
}

// A frame where only a ticking canvas moved lays nothing out: the window
// keeps its cut without drawing the island's outline again; the next layout
// cuts it again.
TEST_F(Launch, TheWindowIsCutAgainOnlyAfterANewLayout) {
  double width = 100;
  launch(std::nullopt, [&width](AppRoot&, IslandWindow&) {
    return RootView{[&width](ui::BuildContext&) {
                      return ui::ZStack({ui::Rectangle(ui::Color::black()).frame(width, 30).tag("island"),
                                         ui::TickingCanvas({.look = [](double t) { return std::hash<double>{}(t); },
                                                            .draw = [](ui::Painter& p, Size s, double) {
                                                              p.fill(ui::Path::rect({0, 0, s.width, s.height}), ui::Color::white());
                                                            }})
                                             .frame(20, 20)});
                    },
                    {}};
  });
  ASSERT_TRUE(panel->onFrameLaidOut);
  panel->host->update();
  panel->onFrameLaidOut();
  const int shapes = panel->shapesSet;
  int frames = 0;
  for (int i = 0; i < 30; ++i) {
    advance(1.0 / 60);
    if (!panel->host->needsFrame()) continue;
    panel->host->update();
    panel->onFrameLaidOut();
    ++frames;
  }
  EXPECT_GE(frames, 10) << "the canvas stands still";
  EXPECT_EQ(panel->shapesSet, shapes);
  width = 120;
  panel->host->invalidate();
  panel->host->update();
  panel->onFrameLaidOut();
  EXPECT_EQ(panel->shapesSet, shapes + 1);
  ASSERT_TRUE(panel->drawn);
  double area = 0;
  for (const Rect& r : *panel->drawn) area += r.width * r.height;
  EXPECT_EQ(area, 120 * 31);
}

TEST_F(Launch, WithoutDemoTheTickRuns) {
  launch();
  EXPECT_TRUE(delegate->tickRunning());
  EXPECT_EQ(panel->shown, 1);
  EXPECT_EQ(terminated, 0);
}

TEST_F(Launch, ThePanelTakesTheKeyboardWhenATypingTabOpensNotAtEachWrite) {
  launch();
  struct Step {
    AppView view;
    int madeKey;  // in all, after the write
  };
  const Step steps[] = {{AppView::drop, 1}, {AppView::drop, 1}, {AppView::drop, 1}, {AppView::home, 1},
                        {AppView::cast, 2}, {AppView::cast, 2}, {AppView::party, 3}, {AppView::party, 3},
                        {AppView::dashboard, 3}, {AppView::drop, 4}};
  for (const Step& s : steps) {
    model->island.view = s.view;
    EXPECT_EQ(panel->madeKey, s.madeKey) << int(s.view);
  }
}

TEST_F(Launch, EscWhileThePanelHasTheKeyboardClosesEverything) {
  launch();
  model->island.view = AppView::cast;
  model->island.theater = true;
  model->island.expanded = true;
  const int before = panel->reordered;
  ASSERT_TRUE(panel->onEscapeKey);
  panel->onEscapeKey();
  EXPECT_FALSE(*model->island.theater);
  EXPECT_FALSE(*model->island.expanded);
  EXPECT_EQ(*model->island.view, AppView::home);
  EXPECT_EQ(panel->reordered, before + 1);
  // Esc in another application does the same.
  model->island.expanded = true;
  input.onEscape();
  EXPECT_FALSE(*model->island.expanded);
  EXPECT_EQ(panel->reordered, before + 2);
}

// In front of a full-screen window while the island shows something: a
// banner, the open island; free to stay behind at rest.
TEST_F(Launch, ThePanelIsInFrontWhileTheIslandShowsSomething) {
  launch();
  advance(0.1);
  model->island.view = AppView::home;  // no permission page in the way
  advance(0.1);
  EXPECT_FALSE(panel->front);
  model->notices.pushNotif("Bonjour");
  advance(0.1);
  EXPECT_TRUE(panel->front) << "the banner";
  advance(10);
  EXPECT_FALSE(panel->front) << "the banner gone";
  screens.pointer = {864, 1110};  // the top centre
  input.onPointerMoved();
  advance(0.1);
  EXPECT_TRUE(panel->front) << "open";
  screens.pointer = {864, 300};
  input.onPointerMoved();
  advance(0.1);
  EXPECT_FALSE(panel->front) << "closed";
}

// A second of stillness pauses the tick; the move that wakes it is decided
// on in the same turn, whether the desktop reported it or the paused check
// found it, and a move while the tick runs waits for the next tick.
TEST_F(Launch, APausedTickDecidesOnTheMoveThatWakesIt) {
  launch();
  model->island.view = AppView::home;  // no permission page in the way
  const Point hot{864, 1117 - 10}, away{864, 1117 - 600};
  // Still until the tick pauses (the model settles first).
  auto stillUntilPaused = [&] {
    for (int i = 0; i < 300 && delegate->tickRunning(); ++i) advance(AppDelegate::kTick);
    return !delegate->tickRunning();
  };
  screens.pointer = away;
  ASSERT_TRUE(stillUntilPaused()) << "a still pointer pauses the tick";

  screens.pointer = hot;
  input.onPointerMoved();
  EXPECT_TRUE(*model->island.expanded) << "opened by the move itself";
  EXPECT_TRUE(delegate->tickRunning());

  // Running: a move is left to the tick, which comes within 1/30 s.
  screens.pointer = away;
  input.onPointerMoved();
  EXPECT_TRUE(*model->island.expanded);
  advance(AppDelegate::kTick);
  EXPECT_FALSE(*model->island.expanded);

  // A warp that sent nothing: the paused check finds it within its second
  // and decides at once, not a tick after it woke.
  ASSERT_TRUE(stillUntilPaused());
  screens.pointer = hot;
  input.moved = true;
  double woke = -1, opened = -1;
  for (double t = 0; t < AppDelegate::kPausedCheck + 0.1 && opened < 0; t += 0.001) {
    advance(0.001);
    if (woke < 0 && delegate->tickRunning()) woke = t;
    if (*model->island.expanded) opened = t;
  }
  ASSERT_GE(woke, 0) << "the check never found the move";
  EXPECT_EQ(opened, woke);
}

// What the views left kept is marked when the tick pauses after a change of
// view, or after the island opened or closed, and released a paused second
// later: once per change, never while the pointer moves, not again while the
// island keeps resting.
TEST_F(Launch, ReleasesWhatTheViewsLeftKeptOnceAtRestAfterEachChange) {
  int marks = 0, releases = 0;
  restRelease = {[&] { ++marks; }, [&] { EXPECT_LE(++releases, marks) << "each release follows a mark"; }};
  launch();
  model->island.view = AppView::home;  // no permission page in the way
  const Point hot{864, 1117 - 10}, away{864, 1117 - 600}, elsewhere{300, 1117 - 700};
  auto stillUntilPaused = [&] {
    for (int i = 0; i < 300 && delegate->tickRunning(); ++i) advance(AppDelegate::kTick);
    return !delegate->tickRunning();
  };
  auto move = [&](Point p) {
    screens.pointer = p;
    input.onPointerMoved();
  };
  struct Step {
    const char* name;
    std::function<void()> act;
    int marks, releases;
  };
  const double almost = AppDelegate::kPausedCheck - 0.05;
  // The launch's own notices come and go first (each a change of view).
  advance(20);
  move(away);
  ASSERT_TRUE(stillUntilPaused());
  advance(AppDelegate::kPausedCheck + 0.05);
  ASSERT_GE(releases, 1) << "the launch's rest released";
  marks = releases = 0;
  const Step steps[] = {
      {"the pointer moved, nothing changed", [&] { move(elsewhere); ASSERT_TRUE(stillUntilPaused()); advance(5); }, 0, 0},
      {"another view: marked at the pause", [&] { model->island.view = AppView::dashboard; advance(AppDelegate::kTick); ASSERT_TRUE(stillUntilPaused()); }, 1, 0},
      {"not released before a paused second", [&] { advance(almost); }, 1, 0},
      {"released after it", [&] { advance(0.1); }, 1, 1},
      {"resting on: nothing more", [&] { advance(30); }, 1, 1},
      {"opened: marked", [&] { move(hot); ASSERT_TRUE(*model->island.expanded); ASSERT_TRUE(stillUntilPaused()); }, 2, 1},
      {"a move within the paused second: no release", [&] { advance(almost); move(away); advance(0.5); }, 2, 1},
      {"closed too: one mark at the next pause", [&] { ASSERT_FALSE(*model->island.expanded); ASSERT_TRUE(stillUntilPaused()); }, 3, 1},
      {"one release for both", [&] { advance(AppDelegate::kPausedCheck + 0.05); advance(30); }, 3, 2},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.act();
    EXPECT_EQ(marks, step.marks);
    EXPECT_EQ(releases, step.releases);
  }
}

TEST_F(Launch, ACopyThatIsNotNewerQuitsWithoutAPanel) {
  instances.copies.push_back({"other", std::string("/nonexistent/Brimlet.app")});
  launch();
  EXPECT_EQ(terminated, 1);
  EXPECT_EQ(panel, nullptr);
  EXPECT_FALSE(delegate->tickRunning());
}

}  // namespace

namespace {

// A window that lays its host out for a frame 60 times a second while the
// host wants one, as the GTK panel's driver does, and shows a frame only
// while it has some shape: the X server gives a window cut to nothing no
// draws, and GTK draws only inside the shape.
struct PacedWindow {
  FakeIslandWindow& window;
  Timer frames;
  int shown = 0;
  void bind() {
    ui::ViewHost* host = window.host;
    host->onNeedsFrame = [this] { pace(); };
    pace();
  }
  void pace() {
    if (frames.active()) return;
    frames = MainQueue::main().every(Seconds(1.0 / 60), [this] {
      ui::ViewHost* host = window.host;
      if (!host->needsFrame()) {
        if (!host->animating()) frames.cancel();
        return;
      }
      host->update();
      if (window.onFrameLaidOut) window.onFrameLaidOut();
      if (window.drawn && !window.drawn->empty()) {
        ++shown;
        if (window.onFrameDrawn) window.onFrameDrawn();
      }
    });
  }
};

// The extent of a shape: x, y, width, height of its bounding box; all 0 when empty.
Rect extent(const std::optional<std::vector<Rect>>& shape) {
  if (!shape || shape->empty()) return {};
  double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
  for (const Rect& r : *shape) {
    x0 = std::min(x0, r.x);
    y0 = std::min(y0, r.y);
    x1 = std::max(x1, r.maxX());
    y1 = std::max(y1, r.maxY());
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

// The outline is cut out of the window again only when a frame laid the
// tree out again (or the window's compositing changed how pixels count): a
// frame that only moved a ticking drawing gives the shape cut already.
TEST_F(Launch, TheShapeIsCutAgainOnlyAfterANewLayout) {
  launch(std::nullopt, [](AppRoot&, IslandWindow&) {
    return RootView{[](ui::BuildContext&) { return ui::Rectangle(ui::Color::black()).frame(100, 30).tag("island"); }, {}};
  });
  ASSERT_TRUE(panel->onFrameLaidOut);
  panel->host->update();
  panel->onFrameLaidOut();
  const int first = panel->shapesSet;
  ASSERT_GT(first, 0);
  struct Step {
    const char* name;
    std::function<void()> act;
    bool cutAgain;
  };
  const Step steps[] = {
      {"nothing laid out", [] {}, false},
      {"a build", [&] { panel->host->invalidate(); }, true},
      {"nothing again", [] {}, false},
      {"no compositor", [&] { panel->setComposited(false); }, true},
      {"a new size", [&] { panel->host->setSize({1000, 300}); }, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    const int before = panel->shapesSet;
    s.act();
    panel->host->update();
    panel->onFrameLaidOut();
    EXPECT_EQ(panel->shapesSet - before, s.cutAgain ? 1 : 0);
    EXPECT_EQ(extent(panel->drawn).width, 100);
  }
}

// The window's shape follows the island through the sequences that left
// it cut to nothing: hover, Esc while hovering, away, hover again; a
// compositor coming and going between them; and the first hover of all.
TEST_F(Launch, TheShapeFollowsTheIslandWhateverTheOrderOfEvents) {
  // The island as the root view draws it: its size from the model, springing,
  // hidden when it shows nothing.
  launch(std::nullopt, [](AppRoot& r, IslandWindow&) {
    IslandState* island = &r.island;
    return RootView{[island](ui::BuildContext&) {
                      const Size s = island->shape();
                      return ui::VStack({ui::Rectangle(ui::Color::black())
                                             .opacity(island->islandVisible() ? 1 : 0)
                                             .frame(s.width, s.height)
                                             .tag("island"),
                                         ui::Spacer(0)},
                                        0)
                          .frame(ui::FlexFrame{std::nullopt, ui::kUnbounded, std::nullopt, ui::kUnbounded,
                                               ui::Alignment::top()})
                          .animation(ui::Animation::springy(0.34, 0.84), *island->expanded);
                    },
                    [island](ui::ViewHost& host) {
                      host.observe(*island);
                      return std::vector<Subscription>{};
                    }};
  });
  PacedWindow paced{*panel, {}};
  paced.bind();
  const double panelW = delegate->geometry()->panel.width;
  const Rect open{panelW / 2 - 240, 0, 480, 160};
  const Point hot{864, 1117 - 10}, away{864, 1117 - 600};
  // Motion wakes the pointer tick, as the desktop's input events do.
  auto move = [&](Point p) {
    screens.pointer = p;
    input.onPointerMoved();
  };

  struct Step {
    const char* name;
    std::function<void()> act;
    Rect shape;  // a second later
  };
  const std::vector<Step> steps = {
      {"at rest", [] {}, {}},
      {"hover", [&] { move(hot); }, open},
      {"Esc while hovering", [&] { input.onEscape(); }, open},
      {"away", [&] { move(away); }, {}},
      {"hover again", [&] { move(hot); }, open},
      {"compositor stops", [&] {
         panel->isComposited = false;
         panel->onNeedsRegion();
       }, open},
      {"away without compositor", [&] { move(away); }, {}},
      {"Esc at rest", [&] { input.onEscape(); }, {}},
      {"hover without compositor", [&] { move(hot); }, open},
      {"Esc while hovering without compositor", [&] { input.onEscape(); }, open},
      {"away again", [&] { move(away); }, {}},
      {"compositor starts", [&] {
         panel->isComposited = true;
         panel->onNeedsRegion();
       }, {}},
      {"hover with compositor", [&] { move(hot); }, open},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    s.act();
    advance(1.0);
    EXPECT_EQ(extent(panel->drawn), s.shape);
  }
  EXPECT_GT(paced.shown, 0);
}
