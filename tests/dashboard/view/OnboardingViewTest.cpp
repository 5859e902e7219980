// The permission page over fake permissions, in virtual time; the probes run
// on their own queue, so the test waits for their answers in real time.
#include "dashboard/view/OnboardingView.h"
#include "base/ManualQueue.h"
#include "base/WorkQueue.h"
#include "island/state/IslandState.h"
#include "system/SystemValues.h"
#include "ui/TestHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <condition_variable>
#include <mutex>

using namespace brim;
using namespace brim::ui;

namespace {

// Fake answers that the probes' thread may read while the test changes them.
class SharedPermissions final : public Permissions {
 public:
  std::atomic<bool> a11y{true}, capture{true}, cam{true}, cal{true};
  bool captureGrantable = true, camGrantable = true;  // read on the main thread only
  std::atomic<int> probes{0};
  // While set, every probe waits until it is cleared.
  std::mutex m;
  std::condition_variable cv;
  bool blocked = false;
  bool blocksCalendarOnly = false;  // the last of a read's four probes

  // A probe takes its status, then its reply may be held.
  bool accessibility() const override { return answer(a11y, false); }
  bool screenCapture() const override { return answer(capture, false); }
  bool screenCaptureGrantable() const override { return captureGrantable; }
  bool camera() const override { return answer(cam, false); }
  bool cameraGrantable() const override { return camGrantable; }
  bool calendar() const override { return answer(cal, true); }
  std::vector<std::function<void(bool)>> calendarRequests, cameraRequests;
  int screenRequests = 0, a11yRequests = 0;
  void requestCalendar(std::function<void(bool)> done) override { calendarRequests.push_back(std::move(done)); }
  void requestCamera(std::function<void(bool)> done) override { cameraRequests.push_back(std::move(done)); }
  void requestScreenCapture() override { ++screenRequests; }
  void requestAccessibility() override { ++a11yRequests; }
  void unblock() {
    std::lock_guard l(m);
    blocked = false;
    cv.notify_all();
  }

 private:
  bool answer(const std::atomic<bool>& status, bool isCalendar) const {
    const bool value = status;
    wait(isCalendar);
    return value;
  }
  void wait(bool isCalendar) const {
    auto* self = const_cast<SharedPermissions*>(this);
    ++self->probes;
    std::unique_lock l(self->m);
    self->cv.wait(l, [self, isCalendar] { return !self->blocked || (self->blocksCalendarOnly && !isCalendar); });
  }
};

struct Onboarding : ::testing::Test {
  ManualQueue queue;
  ScopedMainQueue scope{queue};
  Published<std::optional<MusicInfo>> music;
  Published<bool> volumeHUD{false}, brightnessHUD{false};
  Published<std::optional<std::string>> update;
  IslandState island{{music, volumeHUD, brightnessHUD, update}};
  SharedPermissions permissions;
  bool shown = true;
  std::unique_ptr<TestHost> host;
  // The page comes on screen: its first read starts.
  void show(double height = 480) {
    host = std::make_unique<TestHost>(
        [this, height](BuildContext&) {
          if (!shown) return EmptyView();
          return OnboardingView(island, permissions, Color::rgb(1, 0.5, 0), {480, height}).body();
        },
        Size{480, height});
    host->update();
  }

  void SetUp() override { island.view = AppView::onboarding; }
  // The probes' queue is the process's: no read of this test's fakes may outlive it.
  void TearDown() override {
    permissions.unblock();
    std::mutex m;
    std::condition_variable cv;
    bool drained = false;
    WorkQueue::named(OnboardingView::kQueue).async([&] {
      std::lock_guard l(m);
      drained = true;
      cv.notify_all();
    });
    std::unique_lock l(m);
    cv.wait(l, [&] { return drained; });
  }
  // Until the page shows `granted` checkmarks.
  bool showsGranted(int granted) {
    bool ok = queue.runUntil([&] {
      host->update();
      return host->count("onboarding.granted") == granted;
    });
    if (!ok) ADD_FAILURE() << "granted rows: " << host->count("onboarding.granted") << ", requests: " << host->count("onboarding.request");
    return ok;
  }
  // Until every read sent to the probes' queue so far is back on the page.
  void readsBack() {
    auto drained = std::make_shared<std::atomic<bool>>(false);
    WorkQueue::named(OnboardingView::kQueue).async([drained] { *drained = true; });
    ASSERT_TRUE(queue.runUntil([&] { return drained->load(); }));
    queue.runPending();  // a read posts its statuses before the queue moves on
    host->update();
  }
  void tick(double s) {
    queue.advance(Seconds(s));
    host->update();
  }
};

TEST_F(Onboarding, CommencerOnlyWhenAllFourAreGranted) {
  struct Case {
    const char* name;
    bool a11y, capture, cam, cal;
  };
  const Case cases[] = {
      {"all four", true, true, true, true},       {"no accessibility", false, true, true, true},
      {"no screen capture", true, false, true, true}, {"no camera", true, true, false, true},
      {"no calendar", true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    permissions.a11y = c.a11y, permissions.capture = c.capture, permissions.cam = c.cam, permissions.cal = c.cal;
    show();
    island.view = AppView::onboarding;
    const int granted = c.a11y + c.capture + c.cam + c.cal;
    ASSERT_TRUE(showsGranted(granted));
    EXPECT_EQ(host->count("onboarding.request"), 4 - granted);
    const bool all = granted == 4;
    EXPECT_EQ(host->count("onboarding.start"), all ? 1 : 0);
    host->tap("onboarding.start" + std::string(all ? "" : ".disabled"));
    EXPECT_EQ(*island.view, all ? AppView::home : AppView::onboarding);
    if (!all) {
      host->tap("onboarding.skip");
      EXPECT_EQ(*island.view, AppView::home);
    }
  }
}

// What the session cannot grant (screen capture in a Wayland session) or the
// machine has not (a camera) is neither shown nor counted: "Commencer" needs
// the others only.
TEST_F(Onboarding, WhatCannotBeGrantedIsNotAsked) {
  struct Case {
    const char* name;
    bool captureGrantable, cameraGrantable;
    bool a11y, cam, cal, capture;
    int rows, granted;
  };
  const Case cases[] = {
      {"Wayland: the three granted", false, true, true, true, true, false, 3, 3},
      {"Wayland: no accessibility", false, true, false, true, true, false, 3, 2},
      {"Wayland: no camera granted", false, true, true, false, true, false, 3, 2},
      {"Wayland: no calendar", false, true, true, true, false, false, 3, 2},
      {"no camera on the machine", true, false, true, false, true, true, 3, 3},
      {"no camera, no capture yet", true, false, true, false, true, false, 3, 2},
      {"Wayland and no camera", false, false, true, false, true, false, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    permissions.captureGrantable = c.captureGrantable, permissions.camGrantable = c.cameraGrantable;
    permissions.a11y = c.a11y, permissions.cam = c.cam, permissions.cal = c.cal, permissions.capture = c.capture;
    island.view = AppView::onboarding;
    show();
    ASSERT_TRUE(showsGranted(c.granted));
    EXPECT_EQ(host->count("onboarding.row"), c.rows);
    EXPECT_EQ(host->count("onboarding.request"), c.rows - c.granted);
    const bool all = c.granted == c.rows;
    host->tap("onboarding.start" + std::string(all ? "" : ".disabled"));
    EXPECT_EQ(*island.view, all ? AppView::home : AppView::onboarding);
    if (!c.captureGrantable) EXPECT_EQ(permissions.screenRequests, 0);
  }
}

TEST_F(Onboarding, GrantsAndRevocationsShowWithinASecond) {
  permissions.a11y = false;
  show();
  ASSERT_TRUE(showsGranted(3));
  permissions.a11y = true;
  tick(1.0);
  ASSERT_TRUE(showsGranted(4));
  EXPECT_EQ(host->count("onboarding.start"), 1);
  permissions.cam = false;
  tick(1.0);
  ASSERT_TRUE(showsGranted(3));
  EXPECT_EQ(host->count("onboarding.start"), 0);
}

// A probe that blocks leaves the main queue running, and the ticks wait for it.
TEST_F(Onboarding, ABlockedProbeDoesNotBlockTheIsland) {
  {
    std::lock_guard l(permissions.m);
    permissions.blocked = true;
  }
  show();
  bool ran = false;
  queue.post([&] { ran = true; });
  for (int i = 0; i < 5; ++i) tick(1.0);  // five seconds of ticks while the first read waits
  EXPECT_TRUE(ran);
  EXPECT_TRUE(queue.runUntil([&] { return permissions.probes.load() >= 1; }));
  EXPECT_EQ(permissions.probes.load(), 1);  // no second read while the first is out
  permissions.unblock();
  EXPECT_TRUE(showsGranted(4));
}

// A read that outlasts a tick: the tick is taken when the read comes back,
// so a grant given while a slow read was out shows without waiting for the
// next second (virtual time stands still here).
TEST_F(Onboarding, ATickThatFellDuringASlowReadReadsAgainAtOnce) {
  permissions.a11y = false;
  {
    std::lock_guard l(permissions.m);
    permissions.blocked = true;
    permissions.blocksCalendarOnly = true;
  }
  show();
  // The first read has taken accessibility (missing) and waits on the calendar.
  ASSERT_TRUE(queue.runUntil([&] { return permissions.probes.load() >= 4; }));
  tick(1.0);
  permissions.a11y = true;
  permissions.unblock();
  EXPECT_TRUE(showsGranted(4)) << "the grant waited for the next tick";
  EXPECT_EQ(host->count("onboarding.start"), 1);
  // No read follows until the next tick.
  const int probes = permissions.probes.load();
  queue.runUntil([] { return false; }, Seconds(0.2));
  EXPECT_EQ(permissions.probes.load(), probes);
  tick(1.0);
  EXPECT_TRUE(queue.runUntil([&] { return permissions.probes.load() == probes + 4; }));
}

TEST_F(Onboarding, RequestsAndTheirLateAnswers) {
  permissions.cal = false, permissions.cam = false, permissions.capture = false, permissions.a11y = false;
  show();
  readsBack();
  ASSERT_TRUE(showsGranted(0));
  queue.advance(Seconds(0.3));  // apart from the page's own ticks (1 s, 2 s…)
  auto rows = host->host().findByTag("onboarding.request");
  ASSERT_EQ(rows.size(), 4u);
  // Calendar, camera, screen capture, accessibility, top to bottom.
  std::vector<Rect> frames;
  for (auto* r : rows) frames.push_back(r->frame());
  for (Rect r : frames) host->tap(Point{r.midX(), r.midY()});
  ASSERT_EQ(permissions.calendarRequests.size(), 1u);
  ASSERT_EQ(permissions.cameraRequests.size(), 1u);
  EXPECT_EQ(permissions.screenRequests, 1);
  EXPECT_EQ(permissions.a11yRequests, 1);
  permissions.cal = true;  // the platform records the grant its answer tells
  permissions.calendarRequests[0](true);
  host->update();
  EXPECT_EQ(host->count("onboarding.granted"), 1);
  // Accessibility is read again 0.5 s after its request (t = 0.8 s).
  permissions.a11y = true;
  queue.advance(Seconds(0.51));
  EXPECT_TRUE(showsGranted(2));
  // Screen capture 1.0 s after its request (t = 1.3 s), apart from the tick at 1 s.
  queue.advance(Seconds(0.24));
  readsBack();  // the tick's read has taken screen capture missing
  permissions.capture = true;
  EXPECT_TRUE(showsGranted(2));
  queue.advance(Seconds(0.26));
  EXPECT_TRUE(showsGranted(3));

  // The page goes; the camera's answer comes later and changes nothing.
  shown = false;
  host->host().invalidate();
  host->update();
  permissions.cameraRequests[0](true);
  queue.advance(Seconds(3));
  shown = true;
  host->host().invalidate();
  // Read afresh: the camera's probe still says no.
  EXPECT_TRUE(showsGranted(3));
  EXPECT_EQ(permissions.cameraRequests.size(), 1u);
}

// The read that was out when the answers came had taken both missing: the
// page keeps the answers, with no checkmark lost until the next tick.
TEST_F(Onboarding, AnAnswerHoldsOverAReadThatWasAlreadyOut) {
  permissions.cal = false, permissions.cam = false;
  {
    std::lock_guard l(permissions.m);
    permissions.blocked = true;
    permissions.blocksCalendarOnly = true;
  }
  show();
  ASSERT_TRUE(queue.runUntil([&] { return permissions.probes.load() >= 4; }));
  auto rows = host->host().findByTag("onboarding.request");
  ASSERT_EQ(rows.size(), 4u);  // nothing is back yet
  const Rect calendarRow = rows[0]->frame(), cameraRow = rows[1]->frame();
  host->tap(Point{calendarRow.midX(), calendarRow.midY()});
  host->tap(Point{cameraRow.midX(), cameraRow.midY()});
  ASSERT_EQ(permissions.calendarRequests.size(), 1u);
  ASSERT_EQ(permissions.cameraRequests.size(), 1u);
  permissions.cal = true, permissions.cam = true;
  permissions.calendarRequests[0](true);
  permissions.cameraRequests[0](true);
  host->update();
  EXPECT_EQ(host->count("onboarding.granted"), 2);
  permissions.unblock();
  readsBack();
  EXPECT_EQ(host->count("onboarding.granted"), 4);
  EXPECT_EQ(host->count("onboarding.start"), 1);
  // The next read agrees with the answers.
  tick(1.0);
  readsBack();
  EXPECT_EQ(host->count("onboarding.granted"), 4);
}

TEST_F(Onboarding, TextsAsWritten) {
  show();
  for (const char* tag : {"onboarding.skip"}) EXPECT_EQ(host->count(tag), 1);
  EXPECT_EQ(host->count("onboarding.row"), 4);
  EXPECT_EQ(host->frame("onboarding.row").width, 480 - 48);
}

}  // namespace

// On a short screen the island is lower than the page's usual 480 points: the
// way past and the last row must still be inside it, above the rounded bottom.
TEST_F(Onboarding, EverythingFitsTheHeightGiven) {
  permissions.cam = false;
  double usualMargin = 0;
  for (double h : {480.0, 444.0, 400.0}) {
    SCOPED_TRACE(h);
    show(h);
    ASSERT_TRUE(showsGranted(3));
    Rect skip = host->frame("onboarding.skip");
    Rect start = host->frame("onboarding.start.disabled");
    ASSERT_GT(skip.height, 0);
    EXPECT_GE(skip.y, start.maxY());
    // Below the way past, the same margin as on the usual page: clear of the
    // island's rounded bottom.
    if (h == 480) usualMargin = h - skip.maxY();
    EXPECT_LE(skip.maxY(), h);
    EXPECT_GE(h - skip.maxY(), usualMargin - 0.5);
    EXPECT_GE(start.y, 0);
    double rowsBottom = 0;
    auto rows = host->host().findByTag("onboarding.row");
    EXPECT_EQ(rows.size(), 4u);
    for (Node* n : rows) rowsBottom = std::max(rowsBottom, n->frame().maxY());
    EXPECT_LE(rowsBottom, start.y);
    if (const char* dir = std::getenv("TMPDIR"))
      host->render().writePng(std::string(dir) + "/onboarding-" + std::to_string(int(h)) + ".png");
  }
}
