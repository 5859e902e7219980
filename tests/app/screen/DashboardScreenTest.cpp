// The dashboard and the permission page in the real program on an X server
// with a compositor: copies from other programs reach the history (and a
// password manager's never do), a row puts its text back, the camera mirror
// shows GStreamer's test bars mirrored, and the permission page follows the
// desktop's accessibility switch.
#include "ScreenFixture.h"
#include "support/BuildPaths.h"

#include "support/Json.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <ctime>

using namespace brim::test;

namespace {

constexpr int kLeft = kMidX - 240;  // the expanded island's leading edge
// The tab bar's buttons (y 24): home and the dashboard's grid.
constexpr int kHomeX = kLeft + 31, kGridX = kLeft + 74, kTabY = 24;
// The camera card: 170 × 70 from (20, 46); the first clipboard row.
constexpr int kCardX = kLeft + 20, kCardY = 46, kCardW = 170, kCardH = 70;
constexpr int kRowX = kLeft + 105, kRowY = 172;
// Below the cards, inside the dashboard's 272 points of height.
constexpr int kDashboardFootY = 255;

void click(int x, int y) {
  ScreenFixture::pointer(x, y);
  run({"xdotool", "click", "1"});
}

// Another program copies text (xclip keeps serving it in the background).
void xclipCopy(const std::string& text) {
  run({"sh", "-c", "printf %s \"$0\" | xclip -selection clipboard >/dev/null 2>&1", text});
}

std::vector<std::string> history(const std::string& config) {
  std::ifstream in(std::filesystem::path(config) / "defaults.json");
  auto j = nlohmann::json::parse(in, nullptr, false);
  std::vector<std::string> out;
  if (j.is_object() && j.contains("vey.clipboard.history") && j["vey.clipboard.history"].is_array())
    for (auto& v : j["vey.clipboard.history"])
      if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

bool holds(const std::vector<std::string>& list, const std::string& text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

// Threads of a process named after a GStreamer capture pad.
int captureThreads(const std::string& pid) {
  int n = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + pid + "/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name.starts_with("camsrc:")) ++n;
  }
  return n;
}

double monotonic() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// When the program (run with BRIMLET_TRACE) noted `what` last, on the
// monotonic clock; none if it did not.
std::optional<double> traced(const Program& program, const std::string& what) {
  std::optional<double> at;
  for (const Trace& t : traces(program))
    if (t.what == what) at = t.t;
  return at;
}

// One step of a copy's way into the history, as the program traced it with
// BRIMLET_TRACE naming "clipboard": "clipboard STEP CHANGE [late SECONDS]".
struct Step {
  double t = 0;
  std::string step;
  long change = 0;
  std::optional<double> late;  // how long after it was due the loop began it
  double due() const { return t - late.value_or(0); }
};

// The clipboard steps the program traced so far, in the order it ran them
// (all on its main thread, so the file's order is the order of execution).
std::vector<Step> clipboardSteps(const Program& program) {
  std::vector<Step> out;
  for (const Trace& t : traces(program)) {
    std::istringstream fields(t.what);
    Step s;
    s.t = t.t;
    std::string what, late;
    fields >> what;
    if (what != "clipboard" || !(fields >> s.step >> s.change)) continue;
    double l = 0;
    if (fields >> late >> l && late == "late") s.late = l;
    out.push_back(s);
  }
  return out;
}

long changesSeen(const Program& program) {
  auto steps = clipboardSteps(program);
  return std::count_if(steps.begin(), steps.end(), [](const Step& s) { return s.step == "change"; });
}

constexpr double kPollInterval = 0.6;
// Times are written to the microsecond: two of them, differenced. A step's
// stamp is read before its lateness, so stamp minus lateness is never after
// the moment the step was due: a preempted trace cannot fail the checks.
constexpr double kWritten = 2e-6;

// The copy the test made at `copied` (its own monotonic reading once xclip
// held the selection), the program having seen `before` copies until then,
// reached the history soon: within 1.2 s, the bound (one poll
// interval for the poll to come, one more for the reads and the write).
//
// A loaded two-core machine running the sanitized build can take longer for
// reasons of its own: the X server slow to tell the program of the new
// owner, xclip slow to answer the reads, the program's main loop not run at
// all for a while, a write's fsync. So the bound may be passed when the
// program's own part was on time by its own clock: the change was taken by
// the first poll that began after the change reached the program, and that
// poll was due (by its own timer, whenever the loop could run it) no later
// than one interval after it. What is fair to allow for the loop: the
// lateness the queue itself reports for that poll, the time between its
// timer's firing and the loop beginning it; nothing for the poll's own timing.
//
// And whatever the load, these hold exactly on the program's clock, and are
// checked on their own (the 1.2 s alone lets a skipped poll through whenever
// the copy falls in the first half of the doubled gap):
// - the first poll begun after the change reached the program took it;
// - that poll was due no more than one interval after the change woke the
//   poller (its "wakes", traced once the poll is armed; or the poll before,
//   or the start): GLib arms a firing from its loop turn's start, never later
//   than that trace;
// - the addition was due (queued) before its text was noted taken, and the
//   record was written in that same addition.
void expectTakenInTime(const Program& program, long before, double copied) {
  std::vector<Step> steps;
  long change = 0;
  ASSERT_TRUE(eventually([&] {
    steps = clipboardSteps(program);
    long seen = 0;
    change = 0;
    for (const Step& s : steps)
      if (s.step == "change" && seen++ == before) change = s.change;
    return change > 0 && std::any_of(steps.begin(), steps.end(), [&](const Step& s) {
             return s.step == "stored" && s.change == change;
           });
  })) << "the program traced no change, or never stored it (is BRIMLET_TRACE naming \"clipboard\"?)";
  auto find = [&](std::size_t from, const char* step, long n) {
    for (std::size_t i = from; i < steps.size(); ++i)
      if (steps[i].step == step && steps[i].change == n) return i;
    return steps.size();
  };
  auto firstOf = [&](std::size_t from, std::initializer_list<const char*> names) {
    for (std::size_t i = from; i < steps.size(); ++i)
      for (const char* n : names)
        if (steps[i].step == n) return i;
    return steps.size();
  };
  const std::size_t arrived = find(0, "change", change);
  // The first poll after the change, and what armed it.
  const std::size_t poll = firstOf(arrived, {"poll"});
  ASSERT_LT(poll, steps.size()) << "no poll after the change";
  std::size_t previous = poll;
  auto beat = [](const Step& s) { return s.step == "poll" || s.step == "start" || s.step == "wakes"; };
  while (previous > 0 && !beat(steps[previous - 1])) --previous;
  ASSERT_GT(previous, 0u) << "no poll, wake-up nor start before the change";
  const Step& prior = steps[previous - 1];
  const Step& first = steps[poll];
  ASSERT_TRUE(first.late) << "a poll not run as the queue's timer";
  const std::size_t reads = find(poll, "reads", change), taken = find(reads, "taken", change),
                    adds = find(taken, "adds", change), stored = find(adds, "stored", change);
  ASSERT_LT(stored, steps.size()) << "the steps reads, taken, adds, stored for change " << change << " not in order";
  ASSERT_TRUE(steps[adds].late);
  const bool tookIt = reads == poll + 1;
  const double delay = steps[stored].t - copied;
  std::cerr << "copy " << change << " stored " << delay << " s after the copy: reached the program after "
            << steps[arrived].t - copied << " s, first poll began " << first.t - steps[arrived].t << " s later ("
            << *first.late << " s late), "
            << "replies in " << steps[taken].t - steps[reads].t << " s, addition " << *steps[adds].late
            << " s late, written in " << steps[stored].t - steps[adds].t << " s\n";

  EXPECT_TRUE(delay <= 1.2 || (tookIt && first.due() <= steps[arrived].t + kPollInterval + kWritten))
      << "stored " << delay << " s after the copy, and not on the program's own time either";
  EXPECT_TRUE(tookIt) << "the first poll after the change (" << first.t - steps[arrived].t
                      << " s after it) did not take it";
  EXPECT_LE(first.due() - prior.t, kPollInterval + kWritten) << "a poll was due later than one interval after what armed it";
  EXPECT_LE(steps[adds].due() - steps[taken].t, kWritten) << "the addition was not queued as the text came";
}

bool grey(Rgb p) { return p.r > 150 && p.g > 150 && p.b > 150 && std::abs(p.r - p.b) < 40; }
bool blue(Rgb p) { return p.b > 150 && p.r < 60 && p.g < 60; }

// The panel is up. A desktop whose accessibility bus does not answer holds
// GTK's start for its 25 s time-out: the wait allows for it.
bool started() {
  return eventually([] { return run({"xprop", "-name", "Brimlet", "_NET_WM_STATE"}).find("ABOVE") != std::string::npos; },
                    120);
}

void openDashboard() {
  ScreenFixture::pointer(kMidX, 10);
  // The home at its whole size, 480 × 160, before the click: while it still
  // grows (a loaded machine draws its opening late) the click can come
  // before the tabs take it, and the home stays.
  ASSERT_TRUE(eventually([] {
    Shot s;
    return s.at(kLeft + 1, 2).black() && s.at(kLeft + 479, 2).black() && s.at(kMidX, 158).black();
  })) << "the island never opened";
  // Then the dashboard's own height, 272 (the home's 160 leaves the desktop
  // there): a still screen is no sign, since a loaded program may not have
  // taken the click yet, or may have had it before its tabs took clicks. A
  // click on the tab already shown changes nothing, so it is given again.
  bool shown = false;
  for (int attempt = 0; attempt < 4 && !shown; ++attempt) {
    click(kGridX, kTabY);
    shown = eventually([] { return Shot().at(kMidX, kDashboardFootY).black(); }, 30);
  }
  ASSERT_TRUE(shown) << "the dashboard never opened";
}

}  // namespace

using DashboardOnScreen = ScreenFixture;

TEST_F(DashboardOnScreen, CopiesReachTheHistorySoonAndSurviveARestart) {
  // Each copy: the whole path to the file, then how soon, on the program's
  // own clock (see expectTakenInTime).
  auto copy = [&](const Program& program, const std::string& text) {
    SCOPED_TRACE(text);
    const long before = changesSeen(program);
    xclipCopy(text);
    const double copied = monotonic();
    ASSERT_TRUE(eventually([&] { return holds(history(config), text); })) << "never recorded";
    expectTakenInTime(program, before, copied);
  };
  {
    Program brimlet(brim::paths::kBrimlet, env({{"BRIMLET_TRACE", "clipboard"}}));
    ASSERT_TRUE(started());
    for (const char* text : {"Premier texte copié", "Deuxième  copie"}) copy(brimlet, text);
  }
  EXPECT_EQ(history(config), (std::vector<std::string>{"Deuxième  copie", "Premier texte copié"}));
  // A new run starts from the stored history and adds to its front.
  Program again(brim::paths::kBrimlet, env({{"BRIMLET_TRACE", "clipboard"}}));
  ASSERT_TRUE(started());
  copy(again, "Après le redémarrage");
  EXPECT_EQ(history(config),
            (std::vector<std::string>{"Après le redémarrage", "Deuxième  copie", "Premier texte copié"}));
}

TEST_F(DashboardOnScreen, APasswordManagersCopyIsNeverRecorded) {
  Program brimlet(brim::paths::kBrimlet, env());
  ASSERT_TRUE(started());
  {
    Program secret(brim::paths::kClipboardOwner, {}, {"mot-de-passe-très-secret", "x-kde-passwordManagerHint"});
    ASSERT_TRUE(eventually([] { return run({"xclip", "-o", "-selection", "clipboard"}) == "mot-de-passe-très-secret"; }));
    // Several polls go by; then an ordinary copy shows the poll ran.
    eventually([] { return false; }, 2);
  }
  xclipCopy("Texte ordinaire");
  ASSERT_TRUE(eventually([&] { return holds(history(config), "Texte ordinaire"); }));
  EXPECT_FALSE(holds(history(config), "mot-de-passe-très-secret"));
}

TEST_F(DashboardOnScreen, AClickOnARowPutsItsTextBackWithoutADuplicate) {
  Program brimlet(brim::paths::kBrimlet, env());
  ASSERT_TRUE(started());
  xclipCopy("Ligne à remettre");
  ASSERT_TRUE(eventually([&] { return holds(history(config), "Ligne à remettre"); }));
  xclipCopy("Autre chose");
  ASSERT_TRUE(eventually([&] { return holds(history(config), "Autre chose"); }));
  ASSERT_NO_FATAL_FAILURE(openDashboard());
  // Rows newest first: the second row is the older text.
  ASSERT_TRUE(settles([] { return Shot().at(kRowX, kRowY).r; }));
  Shot().save("dashboard-rows.png");
  click(kRowX, kRowY + 33);
  ASSERT_TRUE(eventually([] { return run({"xclip", "-o", "-selection", "clipboard"}) == "Ligne à remettre"; }))
      << "the row's text never came back";
  // Our own copy is not taken again: a poll or two later, no duplicate.
  eventually([] { return false; }, 1.5);
  auto h = history(config);
  EXPECT_EQ(std::count(h.begin(), h.end(), "Ligne à remettre"), 1);
  EXPECT_EQ(h.size(), 2u);
}

TEST_F(DashboardOnScreen, TheMirrorShowsTheTestBarsMirroredAndStopsWhenTheTabGoes) {
  namespace fs = std::filesystem;
  writeSettings({{"vey.camera.source", "test:smpte"}});
  Program brimlet(brim::paths::kBrimlet, env());
  ASSERT_TRUE(started());
  ASSERT_NO_FATAL_FAILURE(openDashboard());
  const int midY = kCardY + kCardH / 2;
  ASSERT_TRUE(settles([] { return Shot().at(kCardX + kCardW / 2, kCardY + 20).r; }));
  click(kCardX + kCardW / 2, midY);
  // The bars: grey at the picture's left, blue at its right, so mirrored
  // blue at the card's left edge and grey at its right.
  ASSERT_TRUE(eventually([&] {
    Shot s;
    return blue(s.at(kCardX + 6, midY)) && grey(s.at(kCardX + kCardW - 6, midY));
  })) << "no mirrored bars";
  {
    Shot shot;
    shot.save("dashboard-mirror.png");
    // Filled to its top and bottom (cropped, no black bands).
    int brightTop = 0, brightBottom = 0;
    for (int x = kCardX + 20; x < kCardX + kCardW - 20; x += 10) {
      Rgb t = shot.at(x, kCardY + 3), b = shot.at(x, kCardY + kCardH - 3);
      brightTop += std::max({t.r, t.g, t.b}) > 120;
      brightBottom += std::max({b.r, b.g, b.b}) > 120;
    }
    EXPECT_GE(brightTop, 10);
    EXPECT_GE(brightBottom, 3);
  }
  const std::string pid = g_subprocess_get_identifier(brimlet.proc);
  ASSERT_GE(captureThreads(pid), 1);
  click(kHomeX, kTabY);
  // Timed from when the screen shows the tab gone (the program stopped the
  // capture before it drew that): how long the click took to reach a loaded
  // program is not the capture's time.
  ASSERT_TRUE(eventually([&] { return !blue(Shot().at(kCardX + 6, midY)); })) << "the tab never changed";
  const auto left = std::chrono::steady_clock::now();
  EXPECT_TRUE(eventually([&] { return captureThreads(pid) == 0; }, 1.0)) << "the capture still runs 1 s after the tab went";
  ASSERT_TRUE(eventually([&] { return captureThreads(pid) == 0; })) << "the capture still runs";
  std::cerr << "capture gone after "
            << std::chrono::duration<double>(std::chrono::steady_clock::now() - left).count() << " s\n";
}

TEST_F(DashboardOnScreen, ThePermissionPageFollowsTheAccessibilitySwitch) {
  auto a11y = [](const char* on) {
    run({"gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus", "--method",
         "org.freedesktop.DBus.Properties.Set", "org.a11y.Status", "IsEnabled", on});
  };
  a11y("<false>");
  Program brimlet(brim::paths::kBrimlet, env({{"BRIMLET_TRACE", "1"}}));
  ASSERT_TRUE(started());
  pointer(kMidX, 10);
  // The page's bottom edge: the lowest black pixel under the middle.
  auto bottomOf = [](const Shot& s) {
    int y = 700;
    while (y > 0 && !s.at(kMidX, y).black()) --y;
    return y;
  };
  // Drawn first (a loaded machine maps the window well before it draws in
  // it: the bare desktop would "settle" at 0), then still.
  ASSERT_TRUE(eventually([&] { return bottomOf(Shot()) > 0; })) << "the island never showed";
  ASSERT_TRUE(settles([&] { return bottomOf(Shot()); }));
  pointer(kMidX, 300);
  // The "Commencer" capsule (160 × 40, centred, above the skip link at the
  // page's foot), sampled beside its text.
  constexpr int kStartX = kMidX - 66, kStartY = 432;
  auto startButton = [] { return Shot().at(kStartX, kStartY); };
  {
    Shot shot;
    shot.save("permissions-off.png");
    EXPECT_NEAR(bottomOf(shot), 479, 3);
    EXPECT_TRUE(shot.at(kLeft + 3, 240).black());
    EXPECT_EQ(shot.at(kLeft - 3, 240), kDesktop);
    EXPECT_TRUE(shot.at(kLeft + 477, 240).black());
    Rgb off = startButton();
    EXPECT_LT(std::max({off.r, off.g, off.b}) - std::min({off.r, off.g, off.b}), 10) << "a grey, disabled button";
    EXPECT_GT(off.r, 12) << "the disabled capsule's faint fill";
  }
  a11y("<true>");
  const double on = monotonic();
  auto coloured = [&] {
    Rgb p = startButton();
    return std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b}) > 60;
  };
  ASSERT_TRUE(eventually(coloured)) << "the button was never enabled";
  std::cerr << "enabled on screen after " << monotonic() - on << " s\n";
  // Within 2 s (a 1 s re-check), by the program's own clock: the moment its
  // page took the grant. What a loaded machine then takes to draw and show
  // it is not the page's.
  auto granted = traced(brimlet, "permission page: accessibility granted");
  ASSERT_TRUE(granted) << "the page never noted the grant";
  std::cerr << "granted by the page after " << *granted - on << " s\n";
  EXPECT_LE(*granted - on, 2.0);
  Shot().save("permissions-on.png");
  // "Commencer" brings the home tab: the island is no longer 480 tall, and
  // it stays open under the pointer left on the button, now far below it,
  // until the pointer goes.
  click(kStartX, kStartY);
  const auto home = [](const Shot& s) {
    return s.at(kMidX - 239, 2).black() && s.at(kMidX + 239, 2).black() && s.at(kMidX, 300) == kDesktop;
  };
  ASSERT_TRUE(eventually([&] { return home(Shot()); })) << "no home after \"Commencer\"";
  // A tick comes every 1/30 s: a second of them has long decided.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  {
    Shot shot;
    shot.save("permissions-home.png");
    EXPECT_TRUE(home(shot)) << "closed under the resting pointer";
  }
  pointer(kMidX, 900);
  EXPECT_TRUE(eventually([] { return Shot().at(kMidX - 239, 2) == kDesktop; })) << "still open with the pointer gone";
}
