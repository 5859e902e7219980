// A screen cast from one X screen to another, end to end: two programs
// (tools/cast_peer), each a cast bridge over its own brimlet-webhost on its
// own Xvfb, and a cast page served here with real screen capture and a real
// peer connection between the two web engines. The broadcaster's screen
// shows four coloured quarters; the watcher's screen must show them, where
// the island shows a watched cast, at the theater size.
#include "support/BuildPaths.h"
#include "support/CastPeer.h"
#include "support/CastService.h"
#include "support/Peers.h"
#include "support/PipedChild.h"
#include "support/ProcessTree.h"
#include "support/Scratch.h"
#include "support/TestHttpServer.h"
#include "support/XvfbServer.h"

#include "base/ManualQueue.h"
#include "party/CastBridge.h"
#include "platform/WebHostView.h"

#include <gtest/gtest.h>
#include "support/Json.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace brim {
namespace {

using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

struct Rgb {
  int r, g, b;
};
// The broadcaster's screen, quarter by quarter: top left, top right, bottom left, bottom right.
constexpr std::array<Rgb, 4> kQuarters{{{230, 30, 30}, {30, 200, 60}, {30, 60, 230}, {240, 220, 30}}};
// Video coding shifts flat colours a little, never this much.
constexpr int kTolerance = 48;

// The process's name and, for Chromium's, its --type.
std::string processName(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), {});
  std::string name = all.substr(0, all.find_first_of(std::string(" \0", 2)));
  name = name.substr(name.rfind('/') + 1);
  auto type = all.find("--type=");
  // Chromium's processes may rewrite their arguments as one line.
  if (type != std::string::npos) name += " " + all.substr(type + 7, all.find_first_of(std::string(" \0", 2), type) - type - 7);
  return name;
}
// Private memory (USS) of the processes, in MiB.
double ussMiB(const std::vector<pid_t>& pids) {
  double kb = 0;
  for (pid_t pid : pids) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string line; std::getline(in, line);)
      if (line.rfind("Private_Clean:", 0) == 0 || line.rfind("Private_Dirty:", 0) == 0)
        kb += std::atof(line.substr(line.find(':') + 1).c_str());
  }
  return kb / 1024;
}
// CPU time a process (or thread: "PID/task/TID") used so far, in seconds.
double cpuSecondsOf(const std::string& proc) {
  std::ifstream stat("/proc/" + proc + "/stat");
  std::string s((std::istreambuf_iterator<char>(stat)), {});
  auto close = s.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(s.substr(close + 2));
  std::string field;
  // Fields 3 to 13, then utime and stime.
  for (int i = 3; i <= 13; ++i) rest >> field;
  double utime = 0, stime = 0;
  rest >> utime >> stime;
  return (utime + stime) / double(sysconf(_SC_CLK_TCK));
}
double cpuSeconds(const std::vector<pid_t>& pids) {
  double total = 0;
  for (pid_t pid : pids) total += cpuSecondsOf(std::to_string(pid));
  return total;
}
// A process's threads: "PID/task/TID" and the thread's name.
std::vector<std::pair<std::string, std::string>> threads(pid_t pid) {
  std::vector<std::pair<std::string, std::string>> out;
  std::string dir = "/proc/" + std::to_string(pid) + "/task";
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::string t = std::to_string(pid) + "/task/" + e->d_name;
      std::ifstream comm("/proc/" + t + "/comm");
      std::string name;
      std::getline(comm, name);
      out.emplace_back(t, name);
    }
    closedir(d);
  }
  return out;
}

class CastEndToEndTest : public ::testing::Test {
 protected:
  // The watcher's island at the theater size of its 1280 × 800 screen.
  static constexpr int kTheaterWidth = 1075, kTheaterHeight = 608;

  void SetUp() override {
    ASSERT_TRUE(WebHostView::available()) << "no brimlet-webhost";
    ASSERT_NE(std::string(paths::kCastPeer), "");
    // Chromium gathers no ICE candidates on the loopback alone.
    const char* lan = std::getenv("BRIMLET_TEST_LAN");
    BRIM_NEEDS_PEER(lan && std::string(lan) == "veth", "network besides the loopback (root and ip)");
    ASSERT_TRUE(hostScreen.running() && watcherScreen.running()) << "Xvfb did not start";
    paint();
  }
  void TearDown() override {
    if (painter) XCloseDisplay(painter);
    if (looker) XCloseDisplay(looker);
  }

  // The four quarters on the broadcaster's screen, as its desktop.
  void paint() {
    painter = XOpenDisplay(hostScreen.display().c_str());
    ASSERT_NE(painter, nullptr);
    const int w = hostScreen.options().width, h = hostScreen.options().height;
    Window root = DefaultRootWindow(painter);
    Pixmap pm = XCreatePixmap(painter, root, w, h, DefaultDepth(painter, 0));
    GC gc = XCreateGC(painter, pm, 0, nullptr);
    for (int q = 0; q < 4; ++q) {
      const Rgb& c = kQuarters[q];
      XSetForeground(painter, gc, (unsigned long)(c.r << 16 | c.g << 8 | c.b));
      XFillRectangle(painter, pm, gc, (q % 2) * w / 2, (q / 2) * h / 2, w / 2, h / 2);
    }
    XSetWindowBackgroundPixmap(painter, root, pm);
    XClearWindow(painter, root);
    XFreeGC(painter, gc);
    XFreePixmap(painter, pm);
    XSync(painter, False);
  }

  // Whether the watcher's screen shows the four quarters where the video
  // sits: the broadcaster's screen fitted into the theater, centred.
  bool watcherShowsThePattern() {
    seen.clear();
    if (!looker) looker = XOpenDisplay(watcherScreen.display().c_str());
    if (!looker) return false;
    const double aspect = double(hostScreen.options().width) / hostScreen.options().height;
    double w = kTheaterWidth, h = kTheaterHeight;
    if (w / h > aspect) w = h * aspect;
    else h = w / aspect;
    const double x0 = (kTheaterWidth - w) / 2, y0 = (kTheaterHeight - h) / 2;
    for (int q = 0; q < 4; ++q) {
      int x = int(x0 + w * (q % 2 ? 0.75 : 0.25)), y = int(y0 + h * (q / 2 ? 0.75 : 0.25));
      XImage* img = XGetImage(looker, DefaultRootWindow(looker), x, y, 1, 1, AllPlanes, ZPixmap);
      if (!img) return false;
      unsigned long p = XGetPixel(img, 0, 0);
      XDestroyImage(img);
      char hex[16];
      std::snprintf(hex, sizeof hex, " #%06lx", p & 0xffffff);
      seen += hex;
      const Rgb& c = kQuarters[q];
      if (std::abs(int(p >> 16 & 0xff) - c.r) > kTolerance || std::abs(int(p >> 8 & 0xff) - c.g) > kTolerance ||
          std::abs(int(p & 0xff) - c.b) > kTolerance)
        return false;
    }
    return true;
  }

  // Turns the loop (the service answers meanwhile) and reads the peers until pred holds.
  bool runFor(const std::function<bool()>& pred, double seconds) {
    auto until = Clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
      if (host) host->read();
      if (watcher) watcher->read();
      if (pred()) return true;
      if (Clock::now() > until) return false;
      queue.runUntil([] { return false; }, Seconds{0.02});
    }
  }
  void makePeers() {
    host = std::make_unique<CastPeer>(hostScreen.display(), site.url("/"), kTheaterWidth, kTheaterHeight);
    watcher = std::make_unique<CastPeer>(watcherScreen.display(), site.url("/"), kTheaterWidth, kTheaterHeight);
    ASSERT_TRUE(host->started() && watcher->started());
    auto up = [](const CastPeer& p) { return std::find(p.said.begin(), p.said.end(), "up") != p.said.end(); };
    ASSERT_TRUE(runFor([&] { return up(*host) && up(*watcher); }, 60)) << said(*host) << said(*watcher);
  }
  std::string said(const CastPeer& p) {
    std::string out;
    for (const auto& l : p.said) out += "\n  " + l;
    return out;
  }
  // Broadcasts from the host's screen; the code it got.
  std::string broadcast() {
    auto asked = Clock::now();
    host->tell("host");
    EXPECT_TRUE(runFor([&] { return !host->code.empty() || host->phase == "error"; }, 60)) << said(*host);
    EXPECT_EQ(host->phase, "waiting") << said(*host);
    std::printf("host to its code (its web host started on demand): %.2f s\n",
                std::chrono::duration<double>(Clock::now() - asked).count());
    return host->code;
  }
  // Joins; the seconds until the watcher's screen shows the pattern.
  double watch(const std::string& code) {
    auto joined = Clock::now();
    watcher->tell("join " + code);
    EXPECT_TRUE(runFor([&] { return watcherShowsThePattern(); }, 20))
        << "the watcher's screen never showed the broadcast (it showed" << seen << "):" << said(*watcher) << "\nbroadcaster:" << said(*host);
    double seconds = std::chrono::duration<double>(Clock::now() - joined).count();
    EXPECT_TRUE(runFor([&] { return watcher->phase == "live" && host->phase == "live"; }, 10))
        << said(*watcher) << said(*host);
    return seconds;
  }

  // What each end costs while the still screen streams, process by process
  // (busy threads too): the peer first, then its web host's processes.
  void printCosts() {
    runFor([] { return false; }, 3);
    std::vector<std::pair<const char*, std::vector<pid_t>>> ends;
    for (auto* p : {host.get(), watcher.get()}) {
      std::vector<pid_t> pids{p->pid()};
      for (pid_t pid : test::processTree(p->webhost)) pids.push_back(pid);
      ends.emplace_back(p == host.get() ? "broadcaster" : "watcher", pids);
    }
    std::map<pid_t, double> cpu;
    std::map<std::string, double> threadCpu;
    for (const auto& [_, pids] : ends)
      for (pid_t pid : pids) {
        cpu[pid] = cpuSeconds({pid});
        for (const auto& [t, _] : threads(pid)) threadCpu[t] = cpuSecondsOf(t);
      }
    auto from = Clock::now();
    runFor([] { return false; }, 10);
    const double span = std::chrono::duration<double>(Clock::now() - from).count();
    for (const auto& [name, pids] : ends) {
      std::printf("%s, still screen, over %.0f s (CPU %% of one core, USS MiB):\n", name, span);
      double total = 0, uss = 0;
      for (pid_t pid : pids) {
        double c = 100 * (cpuSeconds({pid}) - cpu[pid]) / span, m = ussMiB({pid});
        if (pid != pids[0]) {
          total += c;
          uss += m;
        }
        std::printf("  %-34s %6.1f %% %7.1f\n", processName(pid).c_str(), c, m);
        for (const auto& [t, thread] : threads(pid)) {
          auto before = threadCpu.find(t);
          if (before == threadCpu.end()) continue;
          double tc = 100 * (cpuSecondsOf(t) - before->second) / span;
          if (tc >= 5) std::printf("    thread %-25s %6.1f %%\n", thread.c_str(), tc);
        }
      }
      std::printf("  %-34s %6.1f %% %7.1f\n", "web host, all its processes", total, uss);
    }
  }

  ManualQueue queue;
  ScopedMainQueue scoped{queue};
  TestHttpServer site;
  CastService service{site};
  test::XvfbServer hostScreen{{.randr = false}};
  test::XvfbServer watcherScreen;
  Display* painter = nullptr;
  Display* looker = nullptr;
  std::string seen;  // the colours the latest look found
  std::unique_ptr<CastPeer> host, watcher;
};

TEST_F(CastEndToEndTest, TheBroadcastersScreenShowsInTheWatchersIslandUntilEitherSideStops) {
  const std::string page = test::readFile(std::string(paths::kSourceDir) + "/tests/party/cast/brimlet-cast-bridge.html");
  ASSERT_FALSE(page.empty());
  site.reply("GET", "/brimlet-cast-bridge.html", {.headers = {{"Content-Type", "text/html; charset=utf-8"}}, .body = page});
  makePeers();
  // BRIMLET_CAST_MEASURE=1: what each end costs, the peer (the program's
  // stand-in, built with the sanitizers) apart from its web host's processes.
  const bool measure = std::getenv("BRIMLET_CAST_MEASURE") != nullptr;
  if (measure) {
    std::printf("before any cast: no web host (%zu and %zu processes)\n", test::processTree(host->pid()).size(),
                test::processTree(watcher->pid()).size());
  }

  // The watcher opens its cast tab (its web host starts), then the broadcast starts.
  auto opened = Clock::now();
  watcher->tell("start");
  ASSERT_TRUE(runFor([&] { return watcher->webhost > 0 && watcher->phase == "idle"; }, 60)) << said(*watcher);
  std::printf("cast tab opened to the page's ready (its web host started on demand): %.2f s\n",
              std::chrono::duration<double>(Clock::now() - opened).count());
  const std::string code = broadcast();
  ASSERT_FALSE(code.empty()) << said(*host);
  ASSERT_FALSE(watcherShowsThePattern());
  const double first = watch(code);
  ASSERT_FALSE(HasFailure());
  std::printf("join to the first frame of the broadcast on the watcher's screen: %.2f s\n", first);
  if (measure) printCosts();

  // The watcher stops: its island goes back to the tab, the broadcast waits for another.
  watcher->tell("stop");
  ASSERT_TRUE(runFor([&] { return watcher->phase == "idle" && host->phase == "waiting"; }, 20))
      << said(*watcher) << said(*host);
  ASSERT_TRUE(runFor([&] { return !watcherShowsThePattern(); }, 10));
  EXPECT_EQ(host->code, code);

  // Watching again, then the broadcaster stops: the watcher's cast ends with it.
  std::printf("join to the first frame, once more: %.2f s\n", watch(code));
  ASSERT_FALSE(HasFailure());
  host->tell("stop");
  ASSERT_TRUE(runFor([&] { return host->phase == "idle" && host->code.empty(); }, 20)) << said(*host);
  // The connection may drop (reconnecting) before the page hears from the service.
  ASSERT_TRUE(runFor([&] { return watcher->phase == "error" && !watcher->error.empty(); }, 20)) << said(*watcher);
  EXPECT_EQ(watcher->error, "Diffusion terminée");
  EXPECT_TRUE(runFor([&] { return !watcherShowsThePattern(); }, 10));
}

// The broadcasting program ends abruptly: its web host and every process
// it started end with it, so does the capture, and the watcher's cast
// leaves the screen.
TEST_F(CastEndToEndTest, TheCaptureEndsWithTheProgramThatBroadcasts) {
  const std::string page = test::readFile(std::string(paths::kSourceDir) + "/tests/party/cast/brimlet-cast-bridge.html");
  ASSERT_FALSE(page.empty());
  site.reply("GET", "/brimlet-cast-bridge.html", {.headers = {{"Content-Type", "text/html; charset=utf-8"}}, .body = page});
  makePeers();
  const std::string code = broadcast();
  ASSERT_FALSE(code.empty()) << said(*host);
  watch(code);
  ASSERT_FALSE(HasFailure());
  // Chromium captures the screen on a thread of that name in the host's own process.
  auto capturing = [](pid_t pid) {
    for (const auto& [_, name] : threads(pid))
      if (name.rfind("desktopCapture", 0) == 0) return true;
    return false;
  };
  ASSERT_GT(host->webhost, 0);
  ASSERT_TRUE(capturing(host->webhost));
  const std::vector<pid_t> processes = test::processTree(host->webhost);
  ASSERT_GT(processes.size(), 1u) << "the host runs Chromium's processes";

  kill(host->pid(), SIGKILL);
  auto ended = Clock::now();
  auto gone = [&] {
    for (pid_t pid : processes) {
      // A zombie has ended; its parent reaps it when it can.
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string s((std::istreambuf_iterator<char>(stat)), {});
      auto close = s.rfind(')');
      if (close != std::string::npos && s.size() > close + 2 && s[close + 2] != 'Z') return false;
    }
    return true;
  };
  EXPECT_TRUE(runFor(gone, 20)) << "a process of the ended program's web host lives on";
  std::printf("program killed to its web host's processes gone: %.2f s\n",
              std::chrono::duration<double>(Clock::now() - ended).count());
  EXPECT_TRUE(runFor([&] { return watcher->phase != "live" && watcher->phase != "connected"; }, 60)) << said(*watcher);
  EXPECT_TRUE(runFor([&] { return !watcherShowsThePattern(); }, 10));
  std::printf("program killed to the watcher's cast leaving the screen (%s): %.2f s\n", watcher->phase.c_str(),
              std::chrono::duration<double>(Clock::now() - ended).count());
  // With nobody to tell the service, the watch ends at its time limit.
  EXPECT_TRUE(runFor([&] { return watcher->phase == "error"; }, CastBridge::kConnectLimit.count() + 30)) << said(*watcher);
  EXPECT_EQ(watcher->error, CastBridge::kWatchLost);
  std::printf("program killed to the watcher's error: %.2f s\n", std::chrono::duration<double>(Clock::now() - ended).count());
}

}  // namespace
}  // namespace brim
