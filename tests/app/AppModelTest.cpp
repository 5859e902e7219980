/*
 * Drives the assembled application root by changing one of its parts and reading the effect in
 * another, with time moved on the fixture's queue. Several tests build a second root from
 * platform() to vary permissions or web views, leaving the fixture's own one alone. Table tests
 * then pin down plain rules: what a notice says, which version is newer and which arguments choose
 * a launch mode. One test starts the real program in a child process and judges it by its exit
 * status.
 */
#include "AppFixture.h"

#include "updater/AutoUpdater.h"
#include "app/LaunchMode.h"
#include "support/BuildPaths.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

using namespace brim;
using brim::test::AppFixture;

using Model = AppFixture;

TEST_F(Model, StartsHomeWithEveryPermission) {
  EXPECT_EQ(*model->island.view, AppView::home);
  // SetUp calls nothing but create, so these checks show that building the root also starts its
  // services.
  EXPECT_TRUE(model->aiTracker.started());
  EXPECT_TRUE(model->disks.started());
  EXPECT_TRUE(model->feed.started());
  EXPECT_TRUE(model->clipboard.started());
  EXPECT_TRUE(model->updater.started());
}

TEST_F(Model, AnyMissingPermissionOpensThePermissionPage) {
  // Each turn withdraws exactly one permission, so every one of them is shown to be enough by
  // itself to open the page.
  for (int missing = 0; missing < 4; ++missing) {
    SCOPED_TRACE(missing);
    FakePermissions p;
    (missing == 0 ? p.a11y : missing == 1 ? p.capture : missing == 2 ? p.cam : p.cal) = false;
    auto m = AppRoot::create(platform(p));
    EXPECT_EQ(*m->island.view, AppView::onboarding);
  }
}

// Where the session can never grant screen capture (Wayland), its absence
// neither opens the permission page nor holds the first banner back; where it
// can (X11), it still does.
TEST_F(Model, ScreenCaptureTheSessionCannotGrantIsNoCondition) {
  struct Case {
    const char* name;
    bool grantable;
    bool otherMissing;
    AppView view;
    bool banner;
  };
  // In the second row the ungrantable capture is ignored, but the missing camera still counts: the
  // page opens and "Bonjour" raises no banner.
  const Case cases[] = {
      {"Wayland, the rest granted", false, false, AppView::home, true},
      {"Wayland, the camera missing", false, true, AppView::onboarding, false},
      {"X11, capture missing", true, false, AppView::onboarding, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePermissions p;
    p.capture = false;
    p.captureGrantable = c.grantable;
    p.cam = !c.otherMissing;
    auto m = AppRoot::create(platform(p));
    EXPECT_EQ(*m->island.view, c.view);
    m->notices.pushNotif("Bonjour");
    EXPECT_EQ(*m->island.showNotifBanner, c.banner);
    // A shown banner takes over the view; a held one leaves the permission page where it was.
    EXPECT_EQ(*m->island.view, c.banner ? AppView::notification : AppView::onboarding);
  }
}

TEST_F(Model, SetWritesOnlyWhenTheValueDiffers) {
  int changes = 0, viewChanges = 0;
  auto a = model->island.objectWillChange.connect([&] { ++changes; });
  auto b = model->island.view.observe([&](const AppView&) { ++viewChanges; });
  // These two writes repeat the values already there, so neither observer may run. The write of
  // drop that follows differs and must notify the whole state and the single field once each.
  model->island.set(&IslandState::view, AppView::home);
  model->island.set(&IslandState::expanded, false);
  EXPECT_EQ(changes, 0);
  model->island.set(&IslandState::view, AppView::drop);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(viewChanges, 1);
}

TEST_F(Model, ShelfAndFeedChangesReachTheModelsObservers) {
  int changes = 0;
  auto a = model->island.objectWillChange.connect([&] { ++changes; });
  model->shelf.add({"file:///tmp/x"});
  int afterShelf = changes;
  // At least one rather than exactly one: how many notifications an add causes is left open. The
  // feed's change is therefore compared with the count reached here, not with a fixed number.
  EXPECT_GE(afterShelf, 1);
  model->feed.needsAccess = true;
  EXPECT_GT(changes, afterShelf);
}

TEST_F(Model, WallpaperFlagsReachTheDeferFlags) {
  model->suite.wallpaperVolume = true;
  EXPECT_TRUE(model->sysObs.deferVolume());
  model->suite.wallpaperBrightness = true;
  EXPECT_TRUE(model->sysObs.deferBrightness());
  // Clearing has to travel as setting does, or the observer would go on deferring volume after the
  // wallpaper stopped handling it.
  model->suite.wallpaperVolume = false;
  EXPECT_FALSE(model->sysObs.deferVolume());
}

TEST_F(Model, DroppedURLReadsAndWritesTheShelf) {
  model->setDroppedURL(std::nullopt);  // empty shelf: nothing
  EXPECT_FALSE(model->droppedURL().has_value());
  model->shelf.add({"file:///a", "file:///b"});
  EXPECT_EQ(model->droppedURL(), std::optional<std::string>("file:///a"));
  // An address not yet on the shelf is added and selected, so the getter now returns c although a
  // is still first. Setting nullopt afterwards removes that selected item and leaves a and b.
  model->setDroppedURL(std::string("file:///c"));
  EXPECT_EQ(model->droppedURL(), std::optional<std::string>("file:///c"));  // selected
  model->setDroppedURL(std::nullopt);
  EXPECT_EQ(*model->shelf.items, (std::vector<std::string>{"file:///a", "file:///b"}));
}

TEST_F(Model, PartyBridgeIsCreatedOnFirstUse) {
  // Asking with partyBridgeIfCreated must not create the bridge. The address comparisons below
  // show that later calls return the same object instead of building another.
  EXPECT_EQ(model->partyBridgeIfCreated(), nullptr);
  auto& a = model->partyBridge();
  EXPECT_EQ(&model->partyBridge(), &a);
  EXPECT_EQ(model->partyBridgeIfCreated(), &a);
}

TEST_F(Model, TheCastPageHasItsOwnEngineWhenGivenOneAndRestsWhileTheCastTabIsAway) {
  FakeWebViewFactory castViews;
  // Forgets the views made for the fixture's own root in SetUp, so that made.at(0) below belongs
  // to the root built here.
  webViews.made.clear();
  auto p = platform();
  p.castWebViews = &castViews;
  auto m = AppRoot::create(p);
  ASSERT_EQ(castViews.made.size(), 1u);
  FakeWebView& cast = *castViews.made[0];
  EXPECT_EQ(&m->castBridge.webView(), &cast);
  EXPECT_EQ(&m->dropBridge.webView(), webViews.made.at(0)) << "the other pages stay on the common engine";

  struct Step {
    const char* name;
    std::function<void()> act;
    // A running total, not a count for the step: leaving the tab makes it 1, closing the island
    // makes it 2, and opening the cast tab again keeps it at 2 because a page in use does not
    // rest.
    int unloads;  // a rest's time later
  };
  const Step steps[] = {
      {"the island opens on the cast tab", [&] { m->island.expanded = true; m->island.view = AppView::cast; m->castBridge.start(); }, 0},
      {"another tab", [&] { m->island.view = AppView::home; }, 1},
      {"back on the cast tab, then the island closes", [&] {
         m->island.view = AppView::cast;
         m->castBridge.start();
         m->island.expanded = false;
       }, 2},
      {"opened on the cast tab again", [&] { m->island.expanded = true; m->castBridge.start(); }, 2},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    s.act();
    queue.advance(CastBridge::kRestAfter);
    EXPECT_EQ(cast.unloads, s.unloads);
  }
}

TEST_F(Model, CallbacksDoNothingOnceTheModelIsGone) {
  // These are copies, so they can still be called after the root that held the originals has been
  // destroyed.
  auto onFinish = model->aiTracker.onFinish;
  auto onTavoli = model->friendBridge.onTavoli;
  auto onPoke = model->suite.onParlorinPoke;
  // While the root lives, a poke plays the sound through the workspace.
  onPoke("x");
  // This sound is the baseline. Without it, the count at the end would prove nothing if pokes
  // never played a sound at all.
  ASSERT_EQ(workspace.sounds.size(), 1u);
  // A notice pushed just before the reset, so that anything it scheduled comes due during the ten
  // seconds below, when the root is gone.
  model->notices.pushNotif("x");
  model.reset();
  onFinish("late");  // ASan reports a use after free if this reaches the freed root
  onTavoli("late");
  onPoke("late");
  queue.advance(Seconds(10));
  EXPECT_EQ(workspace.sounds.size(), 1u);  // the late poke reached nothing
}

TEST(VeyNotif, TextIdentityAndSources) {
  using S = VeyNotif::Source;
  VeyNotif poke(S::parlorinPoke, "Poke", "");
  EXPECT_EQ(poke.text(), "Poke");
  EXPECT_EQ(VeyNotif(S::ai, "", "").text(), "");
  // A single space is a body like any other; only an empty body makes the text fall back to the
  // title.
  EXPECT_EQ(VeyNotif(S::ai, "t", " ").text(), " ");
  VeyNotif a(S::mail, "t", "b"), b(S::mail, "t", "b");
  // Equal contents do not make two notices equal, since each one gets its own id; a copy keeps the
  // id and so compares equal.
  EXPECT_NE(a.id, b.id);
  EXPECT_NE(a, b);
  VeyNotif copy = a;
  EXPECT_EQ(copy, a);
  EXPECT_FALSE(a.disk.has_value());
  struct Case {
    S s;
    const char* name;
    std::optional<std::string> bundle;
  };
  const Case cases[] = {{S::ai, "Brimlet", std::nullopt},
                        {S::messages, "Messages", "com.apple.MobileSMS"},
                        {S::mail, "Mail", "com.apple.mail"},
                        {S::parlorin, "Parlorin", "fr.dravo.Parlorin"},
                        {S::parlorinPoke, "Parlorin", "fr.dravo.Parlorin"},
                        {S::disk, "Disques", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VeyNotif n(c.s, "t", "b");
    EXPECT_STREQ(n.sourceName(), c.name);
    EXPECT_EQ(n.bundleID(), c.bundle);
  }
}

TEST(AutoUpdater, VersionRule) {
  struct Case {
    const char* a;
    const char* b;
    bool newer;
  };
  // Parts compare as numbers and missing ones count as zero, so 1.10 beats 1.9 while 1.2 and 1.2.0
  // tie. Empty parts are skipped: "1.2" against "1..2" is a tie, where reading the gap as zero
  // would give 1.0.2 and make the first newer. The largest signed 64-bit number is still read, but
  // a longer one does not win.
  const Case cases[] = {
      {"1.0.18", "1.0.17", true},   {"1.0.17", "1.0.17", false}, {"1.2", "1.2.0", false},
      {"1.2.0", "1.2", false},      {"1.2.0.1", "1.2", true},    {"1.10", "1.9", true},
      {"2", "1.99.99", true},       {"1.0.17b", "1.0.17", false}, {"+2", "1", true},
      {"-1", "0", false},           {"1..2", "1.2", false},      {"1.2", "1..2", false},
      {"1..3", "1.2", true},        {"V1.0.18", "1.0.17", false}, {"vv1.0.18", "1.0.17", false},
      {"1.0.9", "1.0.17", false},   {"99999999999999999999", "1", false}, {"9223372036854775807", "1", true},
      {"-9223372036854775808", "-1", false}, {"+", "0", false}, {" 2", "1", false}, {"", "0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(AutoUpdater::isNewer(c.a, c.b), c.newer);
  }
}

TEST(LaunchMode, Dispatch) {
  using L = LaunchMode;
  struct Case {
    std::vector<std::string> args;
    L mode;
  };
  // The mode word must be the first argument and match in case. The image mode also needs three
  // arguments after its word: with only "a" and "b" the application starts, with "c" the mode is
  // chosen, and further arguments change nothing.
  const Case cases[] = {
      {{"brimlet"}, L::application},
      {{"brimlet", "apercu-nuvelo", "a", "b"}, L::application},
      {{"brimlet", "apercu-nuvelo", "a", "b", "c"}, L::apercu},
      {{"brimlet", "apercu-nuvelo", "a", "b", "c", "d"}, L::apercu},
      {{"brimlet", "essai-nuvelo"}, L::essai},
      {{"brimlet", "essai-nuvelo", "x"}, L::essai},
      {{"brimlet", "Essai-nuvelo"}, L::application},
      {{"brimlet", "x", "essai-nuvelo"}, L::application},
      {{"brimlet", "APERCU-NUVELO", "a", "b", "c"}, L::application},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.size());
    EXPECT_EQ(launchMode(c.args), c.mode);
  }
}

namespace {
// A program start takes tens of seconds on a loaded two-core machine; one
// that has not ended by then is stuck.
constexpr int kProgramGraceMs = 180'000;

// Runs the program; returns its exit status, or -1 when it was still running
// after the grace period (and had to be stopped).
int runBrimlet(std::vector<std::string> args, int graceMs) {
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    std::string exe = brim::paths::kBrimlet;
    argv.push_back(exe.data());
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The child gets a fixed environment, so neither a service set in the caller's shell nor the
    // user's own configuration can change its exit status.
    unsetenv("VEY_NUVELO_API");
    setenv("BRIMLET_CONFIG_DIR", "/nonexistent-brimlet-test", 1);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    execv(exe.c_str(), argv.data());
    // Reached only when execv failed. _exit skips the exit handlers and buffered output copied
    // from the parent, and 127 cannot be mistaken for the 0 or 1 the test expects.
    _exit(127);
  }
  int status = 0;
  for (int waited = 0; waited < graceMs; waited += 20) {
    // A program ended by a signal gives -2, so a crash can be told from a program that hung.
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    usleep(20 * 1000);
  }
  kill(pid, SIGKILL);
  // Collects the killed child, which would otherwise stay behind as a zombie while the tests run.
  waitpid(pid, &status, 0);
  return -1;
}
}  // namespace

TEST(LaunchMode, TheProgramDispatchesItsModeWords) {
  // The image mode exits 0 whatever it could read.
  EXPECT_EQ(runBrimlet({"apercu-nuvelo", "/nonexistent/etat.json", "/nonexistent/jeu.json",
                        ::testing::TempDir() + "apercu-out"},
                       kProgramGraceMs),
            0);
  // The self-check refuses to run without a local pet service: status 1.
  EXPECT_EQ(runBrimlet({"essai-nuvelo"}, kProgramGraceMs), 1);
}

TEST_F(Model, SiblingMessagesReachTheModel) {
  model->suite.start(1);
  suiteBus.deliver("fr.dravo.Parlorin.nonLus", {{"nombre", std::int64_t(3)}});
  EXPECT_EQ(*model->island.parlorinUnread, 3);
  suiteBus.deliver("fr.dravo.Parlorin.poke", {{"de", std::string("Ana")}});
  EXPECT_EQ(model->notices.notifications->front().body, "Ana te poke 👋");
  // The message carries only the volume, so the brightness flag must stay as it was.
  suiteBus.deliver("com.kavenor.suite.wallpaper", {{"volume", true}});
  EXPECT_TRUE(model->sysObs.deferVolume());
  EXPECT_FALSE(model->sysObs.deferBrightness());
  // A sibling that quits takes its state with it: the volume flag is cleared, and below the unread
  // count falls from 3 to 0 without any message saying so.
  suiteBus.quit("com.kavenor.veywallpaper");
  EXPECT_FALSE(model->sysObs.deferVolume());
  suiteBus.quit("fr.dravo.Parlorin");
  EXPECT_EQ(*model->island.parlorinUnread, 0);
}
