#include "updater/AutoUpdater.h"

#include "TestZip.h"
#include "base/Http.h"
#include "base/ManualQueue.h"
#include "base/UserDefaults.h"
#include "platform/Ed25519CodeSigning.h"
#include "platform/PackageDatabase.h"
#include "support/TestBundles.h"
#include "support/TestHttpServer.h"
#include "support/BuildPaths.h"
#include "updater/Bundle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>

#include <sys/stat.h>

namespace brim {
namespace {

using namespace brim::test;
constexpr const char* kId = "com.kavenor.brimlet";
constexpr const char* kFeed = "/repos/kavenor/brimlet/releases/latest";

// Builds a feed reply with a decoy asset in front, so the updater has to choose by name and not by
// position. Both arguments are pasted in unescaped: a quote in either would break the JSON.
std::string release(const std::string& tag, const std::string& url) {
  return R"({"tag_name":")" + tag + R"(","assets":[{"name":"notes.txt","browser_download_url":"https://x/n"},)" +
         R"({"name":"Brimlet.zip","browser_download_url":")" + url + R"("}]})";
}

// A real updater over temporary folders standing for the install places, a
// running copy signed with the test key, and the feed on a local server.
struct Updater : ::testing::Test {
  // Members are built in this order and later ones use earlier ones: scope needs queue, every path
  // needs dir, and packages needs dpkg. Moving one above what it uses would read it before it
  // exists.
  ManualQueue queue;
  ScopedMainQueue scope{queue};
  TestHttpServer server;
  HttpClient http;
  std::string dir = freshFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
  // Quotes, a dollar and spaces: paths reach the scripts only as arguments.
  std::string apps = dir + "/Apps \"q\" $HOME x";
  std::string running = apps + "/Brimlet.app";
  // Neither install place exists until a test makes a bundle there, so by default there is no
  // other copy to hand over to.
  std::string systemCopy = dir + "/system/Applications/Brimlet.app";
  std::string homeCopy = dir + "/home \"$USER\"/Applications/Brimlet.app";
  std::string cache = dir + "/cache";
  std::string key = writeKey(dir + "/key.pem");
  std::string otherKey = writeKey(dir + "/other.pem");
  StandInProcess standIn;  // the process the scripts wait for
  Ed25519CodeSigning signing;
  // A package database of dpkg's shape, empty until a test lists files.
  std::string dpkg = dir + "/dpkg";
  std::shared_ptr<const PackageDatabase> packages = std::make_shared<DpkgPackageDatabase>(dpkg);
  std::shared_ptr<AutoUpdater> updater;
  int terminated = 0;

  void SetUp() override {
    fs::create_directories(cache);  // the user's cache folder
    // The third text is a stamp kept in the bundle. The copy in use says "old" and a release says
    // "new", so reading the stamp later tells which of them is in place.
    makeBundle(running, kId, "1.0.17", "old", brim::paths::kUpdaterMarker);
    sign(running);
    updater = make(signing);
  }
  void TearDown() override {
    // Requests are cancelled and the queue is drained while the updater, the counter and the other
    // members that their handlers may use still exist.
    http.cancelAll();
    queue.runPending();
  }

  // Builds an updater that remembers no earlier check, which is why the table tests call this once
  // a row. The executable path is taken from running at the time of the call, so a test that moves
  // running must call it again.
  std::shared_ptr<AutoUpdater> make(const CodeSigning& codeSigning) {
    AutoUpdater::Settings s;
    s.releasesURL = server.url(kFeed);
    s.installedCopies = {systemCopy, homeCopy};
    s.executablePath = running + "/Contents/bin/brimlet";
    s.identifier = kId;
    s.stagingRoots = {cache};
    s.processId = standIn.pid;
    auto u = AutoUpdater::create(s, codeSigning, packages, http);
    // Only counts the request to quit; really quitting would end the test program.
    u->terminate = [this] { ++terminated; };
    return u;
  }
  // The package "brimlet" lists these files, as dpkg keeps its lists.
  void listInPackage(const std::vector<std::string>& files) {
    fs::create_directories(dpkg + "/info");
    std::string list = "/.\n";
    for (const auto& f : files) list += f + "\n";
    writeText(dpkg + "/info/brimlet:amd64.list", list);
  }
  void sign(const std::string& bundle, const std::string& withKey = {}) {
    // An empty withKey means the test's own key. A failed ASSERT leaves only this helper, and the
    // calling test goes on with the failure recorded.
    ASSERT_EQ(runProgram({brim::paths::kBrimletSign, bundle, withKey.empty() ? key : withKey}), 0);
  }
  void serveFeed(int status, const std::string& body) { server.reply("GET", kFeed, {.status = status, .body = body}); }
  // Runs the check and waits for its reply to be handled.
  void check() {
    // The count is read before the request goes out, so the wait ends only when a new request has
    // arrived and its reply has been dealt with. The final runPending lets work queued by the
    // reply, such as a request to quit, happen before the caller looks.
    auto before = server.receivedCount();
    updater->checkForUpdates();
    ASSERT_TRUE(queue.runUntil([&] { return server.receivedCount() > before && !updater->checking(); }));
    queue.runPending();
  }
  // Counts since the server started, earlier table rows included; a test that loops has to compare
  // with a count taken beforehand.
  std::size_t requestsTo(const std::string& path) {
    std::size_t n = 0;
    for (auto& r : server.received()) n += r.path == path;
    return n;
  }
  // Feeds every trickling reply perStep bytes each 20 s of virtual time
  // until ended() holds or limit passes; the virtual seconds it took.
  double trickleUntil(const std::function<bool()>& ended, std::size_t perStep, Seconds limit) {
    Seconds start = queue.now();
    while (!ended() && queue.now() - start < limit) {
      auto before = server.trickled();
      // With nothing left to feed, the updater gets one last second to notice the end, and the
      // loop stops whether or not it did.
      if (server.trickle(perStep) == 0) {
        queue.runUntil(ended, Seconds(1));
        break;
      }
      // The bytes cross a real socket while the clock is virtual. Each step waits for the server
      // to send and the client to read before the clock jumps 20 s; otherwise the updater's time
      // limits would see a silence that the server never made.
      EXPECT_TRUE(queue.runUntil([&] { return server.trickled() >= before + perStep || ended(); }));
      queue.runUntil([] { return false; }, Seconds(0.05));  // the client reads what came
      queue.advance(Seconds(20));
      queue.runUntil(ended, Seconds(0.05));
    }
    return (queue.now() - start).count();
  }
};

// kB of a /proc/self/status line ("VmRSS", "VmHWM").
long statusKB(const std::string& field) {
  // The match is tied to the start of the line and includes the colon, so a field cannot match a
  // longer name. stol skips the padding and stops at the unit. The result is -1 when the field is
  // not there.
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  return -1;
}

double mainThreadCpuSeconds() {
  timespec t{};
  // This clock counts the calling thread alone, so work done on other threads is left out. Both
  // readings of a pair must come from the main thread for their difference to mean anything.
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

TEST_F(Updater, ReadsTheFeedAsTheTableSays) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::optional<std::string> published;
  };
  // The local server speaks plain http, which is accepted only because its address is loopback.
  // The last row uses the same scheme on another host and is refused.
  const std::string url = server.url("/dl/Brimlet.zip");
  // Only the first two rows publish anything. One lower-case v is removed from the tag and no
  // more, and the asset name must match in case. One bad asset, the 7, spoils the whole record
  // instead of being skipped. The first Brimlet.zip is the one that counts: when it has no
  // address, the second is not tried.
  const Case cases[] = {
      {"lower-case v", 200, release("v1.0.18", url), "1.0.18"},
      {"no v", 200, release("1.0.18", url), "1.0.18"},
      {"same version", 200, release("v1.0.17", url), std::nullopt},
      {"not found", 404, release("v1.0.18", url), std::nullopt},
      {"forbidden", 403, release("v1.0.18", url), std::nullopt},
      {"not JSON", 200, "<html>rate limited</html>", std::nullopt},
      {"not an object", 200, "[" + release("v1.0.18", url) + "]", std::nullopt},
      {"tag not text", 200, R"({"tag_name":18,"assets":[{"name":"Brimlet.zip","browser_download_url":")" + url + "\"}]}",
       std::nullopt},
      {"a non-object asset", 200,
       R"({"tag_name":"v1.0.18","assets":[7,{"name":"Brimlet.zip","browser_download_url":")" + url + "\"}]}",
       std::nullopt},
      {"no Brimlet.zip asset", 200, R"({"tag_name":"v1.0.18","assets":[{"name":"brimlet.zip","browser_download_url":")" +
                                        url + "\"}]}",
       std::nullopt},
      {"upper-case V", 200, release("V1.0.18", url), std::nullopt},
      {"two v", 200, release("vv1.0.18", url), std::nullopt},
      {"first match without address", 200,
       R"({"tag_name":"v1.0.18","assets":[{"name":"Brimlet.zip"},{"name":"Brimlet.zip","browser_download_url":")" + url +
           "\"}]}",
       std::nullopt},
      {"address not a URL", 200, release("v1.0.18", "not a url"), std::nullopt},
      {"plain http elsewhere", 200, release("v1.0.18", "http://example.com/Brimlet.zip"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh updater each row, because a check that finds nothing keeps the earlier find and
    // would let one row pass on another's result.
    updater = make(signing);
    serveFeed(c.status, c.body);
    check();
    EXPECT_EQ(*updater->updateAvailable, c.published);
  }
  auto r = server.received().back();
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.header("Accept"), std::optional<std::string>("application/vnd.github+json"));
  EXPECT_EQ(r.header("User-Agent"), std::optional<std::string>("Brimlet Updater"));
}

TEST_F(Updater, AFailedOrOlderCheckKeepsWhatWasFound) {
  serveFeed(200, release("v1.0.18", server.url("/a.zip")));
  check();
  // Neither a server error nor a release equal to the running 1.0.17 may withdraw the 1.0.18
  // already found.
  serveFeed(500, "");
  check();
  serveFeed(200, release("v1.0.17", server.url("/b.zip")));
  check();
  EXPECT_EQ(*updater->updateAvailable, std::optional<std::string>("1.0.18"));
  serveFeed(200, release("v1.0.19", server.url("/c.zip")));
  check();
  EXPECT_EQ(*updater->updateAvailable, std::optional<std::string>("1.0.19"));
  // The newer release's address replaced the older one.
  server.reply("GET", "/c.zip", {.status = 404});
  // The download is meant to fail with 404: what matters here is only which address was asked for.
  updater->installUpdate();
  ASSERT_TRUE(queue.runUntil([&] { return !*updater->isUpdating; }));
  EXPECT_EQ(requestsTo("/c.zip"), 1u);
  EXPECT_EQ(requestsTo("/a.zip"), 0u);
}

TEST_F(Updater, ChecksAtStartThenEverySixHours) {
  serveFeed(200, release("v1.0.17", server.url("/a.zip")));
  updater->start();
  // The first check has to be over before the clock jumps nearly six hours, which would run past
  // the time limits of a request still open.
  ASSERT_TRUE(queue.runUntil([&] { return server.receivedCount() == 1 && http.inFlight() == 0; }));
  // Six hours are 21,600 s. One second short of that there must be no second request, and the next
  // second has to bring it.
  queue.advance(Seconds(21599));
  queue.runUntil([&] { return http.inFlight() == 0; });
  EXPECT_EQ(server.receivedCount(), 1u);
  queue.advance(Seconds(1));
  EXPECT_TRUE(queue.runUntil([&] { return server.receivedCount() == 2; }));
  EXPECT_EQ(terminated, 0);
}

TEST_F(Updater, AnUnsetFeedChecksNothing) {
  auto s = updater->settings();
  s.releasesURL = "";
  updater->configure(s);
  updater->start();
  // A whole interval passes, so this covers the timer's turn as well as the check at start.
  queue.advance(Seconds(21600));
  EXPECT_EQ(http.inFlight(), 0u);
  EXPECT_EQ(server.receivedCount(), 0u);
}

TEST_F(Updater, AHugeOrDeepCheckAnswerCostsTheMainThreadLittle) {
  struct Case {
    const char* name;
    TestHttpServer::Reply reply;
    std::optional<std::string> published;
  };
  const std::size_t MiB = 1 << 20;
  std::string deep = R"({"tag_name":"v1.0.18","assets":[)";
  // The brackets bring the body to ten bytes under kMaxCheckBytes. The size limit therefore lets
  // it through, and the deep nesting has to be dealt with by itself.
  deep += std::string(AutoUpdater::kMaxCheckBytes - deep.size() - 10, '[');
  std::string notes = R"({"tag_name":"v1.0.18","body":")" + std::string(600 * 1024, 'n') + R"(","assets":[)" +
                      R"({"name":"Brimlet.zip","browser_download_url":")" + server.url("/a.zip") + R"("}]})";
  // The first body is far over the size limit and the second exactly at it. The last row is the
  // counterpart: a large but honest record must still be read, so the limits cannot be met by
  // refusing everything big.
  const Case cases[] = {
      {"16 MiB of brackets", {.body = std::string(4096, '['), .repeatBodyBytes = 16 * MiB}, std::nullopt},
      {"brackets up to the size limit", {.body = std::string(AutoUpdater::kMaxCheckBytes, '[')}, std::nullopt},
      {"a record nested deep in its assets", {.body = deep}, std::nullopt},
      {"a record with 600 KB of notes", {.body = notes}, "1.0.18"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    updater = make(signing);
    serveFeed(200, "");
    server.reply("GET", kFeed, c.reply);
    // The peak resident size starts again from here.
    std::ofstream("/proc/self/clear_refs") << "5";
    // With the peak just reset, this reading is close to present use, so the growth measured below
    // belongs to this row and not to a larger one before it.
    long before = statusKB("VmHWM");
    double cpu = mainThreadCpuSeconds();
    check();
    double spent = mainThreadCpuSeconds() - cpu;
    long grown = statusKB("VmHWM") - before;
    EXPECT_EQ(*updater->updateAvailable, c.published);
    EXPECT_LT(spent, 0.5) << "seconds of the main thread";
    EXPECT_LT(grown, 50 * 1024) << "kB more at the peak";
    std::printf("%s: %.3f s of the main thread, %ld kB more at the peak\n", c.name, spent, grown);
  }
}

TEST_F(Updater, AStalledCheckEndsAndTheNextTurnChecksAgain) {
  struct Case {
    const char* name;
    std::size_t perStep;  // bytes of the answer every 20 s
    double endsAfter, endsBy;
  };
  // The first answer is given up for being too slow. The second brings about 100 bytes a second,
  // enough to last longer, but a limit on the whole check still ends it by 120 s. Ranges are used
  // because time moves here in steps of 20 s.
  const Case cases[] = {
      {"a byte every 20 s", 1, 40, 80},
      {"2 KiB every 20 s, never done", 2048, 100, 120},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    updater = make(signing);
    server.reply("GET", kFeed, {.trickle = true});
    auto before = server.receivedCount();
    updater->start();
    ASSERT_TRUE(queue.runUntil([&] { return server.receivedCount() == before + 1; }));
    EXPECT_TRUE(updater->checking());
    double took = trickleUntil([&] { return !updater->checking(); }, c.perStep, Seconds(600));
    EXPECT_FALSE(updater->checking()) << "still checking after " << took << " s";
    EXPECT_GT(took, c.endsAfter);
    EXPECT_LE(took, c.endsBy);
    EXPECT_EQ(*updater->updateAvailable, std::nullopt);
    // The next turn of the six-hour timer asks again, and a good answer is read.
    serveFeed(200, release("v1.0.18", server.url("/a.zip")));
    // The timer has been running since start, so only the rest of the interval is left: if the
    // stalled check took 60 s, another 21,540 s bring the next turn.
    queue.advance(AutoUpdater::kCheckInterval - Seconds(took));
    ASSERT_TRUE(queue.runUntil([&] { return server.receivedCount() == before + 2 && !updater->checking(); }));
    queue.runPending();
    EXPECT_EQ(*updater->updateAvailable, std::optional<std::string>("1.0.18"));
  }
}

// --- Hand-off to a newer installed copy --------------------------------------

TEST_F(Updater, HandsOverToANewerSignedCopyOnceThisProcessHasExited) {
  makeBundle(homeCopy, kId, "1.0.18", "installed", brim::paths::kUpdaterMarker);
  sign(homeCopy);
  serveFeed(200, release("v1.0.18", server.url("/a.zip")));
  updater->start();
  // The newer copy is found on disk during start. The feed names the same release, yet it is never
  // asked.
  queue.runPending();
  EXPECT_EQ(terminated, 1);
  EXPECT_EQ(server.receivedCount(), 0u);  // no check, no timer
  EXPECT_EQ(queue.pendingCount(), 0u);
  // The program in the bundle writes its stamp and its own path beside the bundle when it starts,
  // so this file shows both that a copy was started and which one.
  std::string marker = fs::path(homeCopy).parent_path() / "relaunched";
  EXPECT_FALSE(fs::exists(marker));  // still waiting for the old process
  standIn.stop();
  ASSERT_TRUE(queue.runUntil([&] { return fs::exists(marker); }));
  EXPECT_EQ(readFile(marker), "installed\n" + homeCopy + "/Contents/bin/brimlet\n");
}

TEST_F(Updater, AnUnsignedOrForeignNewerCopyIsNotHandedOver) {
  makeBundle(systemCopy, kId, "1.0.18", "unsigned", brim::paths::kUpdaterMarker);
  makeBundle(homeCopy, kId, "1.0.18", "foreign", brim::paths::kUpdaterMarker);
  sign(homeCopy, otherKey);
  serveFeed(200, release("v1.0.17", server.url("/a.zip")));
  updater->start();
  // A request to the feed shows that start turned both copies down and went on to its usual check;
  // a hand-off would have quit without asking.
  ASSERT_TRUE(queue.runUntil([&] { return server.receivedCount() == 1; }));
  queue.runPending();
  EXPECT_EQ(terminated, 0);
}

TEST_F(Updater, PicksTheFirstQualifyingPlace) {
  struct Case {
    const char* name;
    std::function<void(Updater&)> arrange;
    std::vector<std::string> asked;  // copies that passed every other rule, in order
    bool handedOff;
  };
  auto copy = [](const std::string& path, const char* id, const char* version) {
    makeBundle(path, id, version, "c");
  };
  // Place comes before version: with 1.0.18 in the system place and 1.0.20 at home, the system
  // copy is taken and the home one is not even put to the signature check. A copy that fails a
  // rule is only passed over, so an older system copy does not hide a newer home one.
  const Case cases[] = {
      {"newer in the system place", [&](Updater& t) { copy(t.systemCopy, kId, "1.0.18"); }, {systemCopy}, true},
      {"both places: the system one first",
       [&](Updater& t) {
         copy(t.systemCopy, kId, "1.0.18");
         copy(t.homeCopy, kId, "1.0.20");
       },
       {systemCopy},
       true},
      {"older system copy, newer home copy",
       [&](Updater& t) {
         copy(t.systemCopy, kId, "1.0.16");
         copy(t.homeCopy, kId, "1.0.18");
       },
       {homeCopy},
       true},
      {"another identifier", [&](Updater& t) { copy(t.systemCopy, "com.example.other", "2.0"); }, {}, false},
      {"same version", [&](Updater& t) { copy(t.homeCopy, kId, "1.0.17"); }, {}, false},
      {"no version", [&](Updater& t) { writeText(t.homeCopy + "/Contents/Info.plist", "<plist><dict/></plist>"); }, {},
       false},
      {"the running copy through a link",
       [&](Updater& t) {
         // The running bundle's own version is raised to 1.0.18, so the version rule would accept
         // it through the link. Only seeing that the link leads to the running copy can rule it
         // out.
         writeInfoPlist(t.running, kId, "1.0.18");
         fs::create_directories(fs::path(t.systemCopy).parent_path());
         fs::create_directory_symlink(t.running, t.systemCopy);
       },
       {},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir + "/system");
    fs::remove_all(fs::path(homeCopy).parent_path().parent_path());
    makeBundle(running, kId, "1.0.17", "old", brim::paths::kUpdaterMarker);
    c.arrange(*this);
    FakeCodeSigning fake;
    // Both places would pass the signature check, so the result depends on the other rules alone,
    // and the list of copies asked about shows which of them got that far.
    fake.accepted = {systemCopy, homeCopy};
    terminated = 0;
    auto u = make(fake);
    EXPECT_EQ(u->handOffToNewerCopy(std::nullopt), c.handedOff);
    queue.runPending();
    EXPECT_EQ(fake.asked, c.asked);
    EXPECT_EQ(terminated, c.handedOff ? 1 : 0);
  }
}

TEST_F(Updater, AReleaseNewerThanTheInstalledCopyRaisesTheBanner) {
  struct Case {
    const char* installed;
    std::optional<std::string> banner;
    int terminated;
  };
  // All three installed copies are newer than the running 1.0.17. The first is still behind the
  // published 1.0.19, so handing over would only lead to another update and the banner is raised
  // instead. The other two already match or pass the release, and the updater hands over without a
  // download.
  const Case cases[] = {{"1.0.18", "1.0.19", 0}, {"1.0.19", std::nullopt, 1}, {"1.0.20", std::nullopt, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.installed);
    makeBundle(systemCopy, kId, c.installed, "c");
    FakeCodeSigning fake;
    fake.accepted = {systemCopy};
    terminated = 0;
    updater = make(fake);
    serveFeed(200, release("v1.0.19", server.url("/a.zip")));
    check();
    EXPECT_EQ(*updater->updateAvailable, c.banner);
    EXPECT_EQ(terminated, c.terminated);
  }
}

// --- Copies installed under a prefix -------------------------------------------

TEST_F(Updater, HandsOverToANewerCopyInstalledForTheUser) {
  // This copy runs from elsewhere; the user has installed a newer one in ~/.local.
  std::string home = dir + "/home";
  // For home/.local this gives home/.local/lib/brimlet/Brimlet.app, which has to be among the
  // places that installPlaces derives from the same home below.
  std::string installed = Bundle::installedAt(home + "/.local");
  makeBundle(installed, kId, "1.0.18", "installed", brim::paths::kUpdaterMarker);
  sign(installed);
  auto s = updater->settings();
  s.installedCopies = AutoUpdater::Settings::installPlaces(home);
  updater->configure(s);
  // The feed offers nothing newer than the running copy, so only the copy on disk can be the
  // reason for quitting.
  serveFeed(200, release("v1.0.17", server.url("/a.zip")));
  updater->start();
  queue.runPending();
  ASSERT_EQ(terminated, 1);
  EXPECT_EQ(server.receivedCount(), 0u);
  standIn.stop();
  std::string marker = fs::path(installed).parent_path() / "relaunched";
  ASSERT_TRUE(queue.runUntil([&] { return fs::exists(marker); }));
  EXPECT_EQ(readFile(marker), "installed\n" + installed + "/Contents/bin/brimlet\n");
}

// Each copy to its owner: a package's to the package manager, whoever runs
// it (root can write anywhere); one this user cannot write and no package
// lists to an administrator; the user's own to the updater.
TEST_F(Updater, EachCopyIsUpdatedByItsOwner) {
  constexpr const char* kPackages = "Elle passe par apt.";
  constexpr const char* kAdministrator = "Demande à un administrateur.";
  struct Case {
    const char* name;
    const char* prefix;
    bool listed;  // in the package's list
    bool readOnly;
    std::optional<std::string> banner;
    const char* notice;  // none: no notice
  };
  // The two package rows differ only in write access and end alike, which shows that the package's
  // list is consulted before write access. The last row is not listed and cannot be written, so
  // the user is sent to an administrator.
  const Case cases[] = {
      {"the user's own install", "home/.local", false, false, "1.0.19", nullptr},
      {"a package's install", "usr", true, true, std::nullopt, kPackages},
      {"a package's install, run by one who can write it (root)", "usr", true, false, std::nullopt, kPackages},
      {"an administrator's install (sudo cmake --install)", "usr/local", false, true, std::nullopt, kAdministrator},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string prefix = dir + "/" + c.prefix;
    running = Bundle::installedAt(prefix);
    makeBundle(running, kId, "1.0.17", "old", brim::paths::kUpdaterMarker);
    sign(running);
    // In the rows that are not listed, the package still names the folder around the bundle.
    // Owning that folder must not count as owning the copy inside it.
    listInPackage(c.listed ? std::vector<std::string>{prefix + "/lib/brimlet", running, running + "/Contents/bin/brimlet"}
                           : std::vector<std::string>{prefix + "/lib/brimlet"});
    updater = make(signing);
    std::vector<std::pair<std::string, std::string>> said;
    updater->onNotice = [&](const std::string& titre, const std::string& corps) { said.emplace_back(titre, corps); };
    auto before = snapshot(prefix);
    std::optional<ReadOnlyFolder> readOnly;
    // The folder is closed only after the bundle has been made, signed and recorded, since those
    // steps write into it. The guard lasts until the end of the row.
    if (c.readOnly) readOnly.emplace(prefix + "/lib/brimlet");
    // Three checks: the same release twice, then a newer one.
    for (const char* tag : {"v1.0.18", "v1.0.18", "v1.0.19"}) {
      serveFeed(200, release(tag, server.url("/dl/Brimlet.zip")));
      check();
    }
    EXPECT_EQ(*updater->updateAvailable, c.banner);
    // Three checks give a single notice: the repeated v1.0.18 is not announced again, and neither
    // is the later v1.0.19.
    ASSERT_EQ(said.size(), c.notice ? 1u : 0u);
    if (c.notice) {
      EXPECT_EQ(said[0].first, "Mise à jour (v1.0.18)");
      EXPECT_EQ(said[0].second, c.notice);
      updater->installUpdate();  // nothing was offered
      EXPECT_FALSE(*updater->isUpdating);
      EXPECT_EQ(requestsTo("/dl/Brimlet.zip"), 0u);
      EXPECT_EQ(snapshot(prefix), before);
    }
    EXPECT_EQ(terminated, 0);
  }
}

// --- Download and installation -------------------------------------------------

struct Install : Updater {
  std::string releaseDir = dir + "/release";
  std::string releaseBundle = releaseDir + "/Brimlet.app";

  void SetUp() override {
    // The base sets up the running copy and the updater first. The release bundle is left unsigned
    // on purpose: each test signs it, or does not, to suit its case.
    Updater::SetUp();
    makeBundle(releaseBundle, kId, "1.0.18", "new", brim::paths::kUpdaterMarker);
  }
  // Serves the archive and lets a check find it under the tag.
  void publish(const std::vector<ZipEntry>& entries, const std::string& path = "/dl/Brimlet.zip",
               const std::string& tag = "v1.0.18") {
    ASSERT_TRUE(writeZip(dir + "/served.zip", entries));
    serve(path, tag);
  }
  // Serves the archive as it is in served.zip.
  void serve(const std::string& path = "/dl/Brimlet.zip", const std::string& tag = "v1.0.18") {
    // The archive is read into the reply now, so later changes to served.zip do not reach the
    // client. The tag must be newer than the running 1.0.17, or the check finds nothing and the
    // assertion below fails; substr(1) takes off its v.
    server.reply("GET", path, {.body = readFile(dir + "/served.zip")});
    serveFeed(200, release(tag, server.url(path)));
    check();
    ASSERT_EQ(*updater->updateAvailable, std::optional<std::string>(tag.substr(1)));
  }
  // Presses the button and waits for the attempt to fail: nothing changed
  // but the archive served, and no staging folder is left.
  void expectRefused() {
    // Taken after the archive was published, so served.zip is part of both snapshots and any
    // difference comes from the attempt itself.
    auto before = snapshot(dir);
    updater->installUpdate();
    // The flag goes up within the call, so the wait below cannot end before the attempt has begun.
    EXPECT_TRUE(*updater->isUpdating);
    // Quitting also ends the wait, so an update accepted by mistake fails at once instead of after
    // two minutes.
    queue.runUntil([&] { return !*updater->isUpdating || terminated > 0; }, Seconds(120));
    queue.runPending();
    EXPECT_FALSE(*updater->isUpdating);
    EXPECT_EQ(terminated, 0);
    EXPECT_TRUE(updater->updateAvailable.get().has_value());
    EXPECT_EQ(snapshot(dir), before);
    EXPECT_TRUE(cacheIsEmpty());
  }
  std::vector<ZipEntry> releaseEntries() { return folderEntries(releaseBundle, "Brimlet.app"); }
  bool cacheIsEmpty() { return !fs::exists(cache) || fs::is_empty(cache); }
};

TEST_F(Install, ASignedReleaseReplacesTheRunningCopyAndRelaunchesIt) {
  sign(releaseBundle);
  // The asset address redirects, as release hosts do.
  server.reply("GET", "/dl/latest", {.redirectTo = "/dl/Brimlet.zip"});
  publish(releaseEntries());
  // publish had the feed point at the archive itself. This second check replaces that address with
  // the redirecting one, so the download has to follow the redirect.
  serveFeed(200, release("v1.0.18", server.url("/dl/latest")));
  check();

  updater->installUpdate();
  updater->installUpdate();  // a second press does nothing
  EXPECT_TRUE(*updater->isUpdating);
  ASSERT_TRUE(queue.runUntil([&] { return terminated > 0 || !*updater->isUpdating; }, Seconds(120)));
  EXPECT_EQ(terminated, 1);
  // After a successful hand-over the flag stays up until the process ends; a failed attempt lowers
  // it. The waits use this difference to tell the two outcomes apart.
  EXPECT_TRUE(*updater->isUpdating);
  EXPECT_EQ(requestsTo("/dl/latest"), 1u);
  // Nothing is touched while this process runs.
  EXPECT_EQ(readFile(running + "/Contents/Resources/stamp"), "old");

  standIn.stop();
  std::string marker = apps + "/relaunched";
  ASSERT_TRUE(queue.runUntil([&] { return fs::exists(marker); }, Seconds(120)));
  EXPECT_EQ(readFile(marker), "new\n" + running + "/Contents/bin/brimlet\n");
  EXPECT_EQ(readFile(running + "/Contents/Resources/stamp"), "new");
  EXPECT_TRUE(Ed25519CodeSigning::verify(running));
  // The swap left nothing beside the bundle, and the private folder is gone.
  std::vector<std::string> left;
  for (auto& e : fs::directory_iterator(apps)) left.push_back(e.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"Brimlet.app", "relaunched"}));
  EXPECT_TRUE(cacheIsEmpty());
}

TEST_F(Install, AReleaseReplacesAUsersInstallInPlaceBehindItsLink) {
  std::string prefix = dir + "/home/.local";
  running = Bundle::installedAt(prefix);
  makeBundle(running, kId, "1.0.17", "old", brim::paths::kUpdaterMarker);
  sign(running);
  // The command on the user's PATH, as an install lays it.
  fs::create_directories(prefix + "/bin");
  fs::create_symlink("../lib/brimlet/Brimlet.app/Contents/bin/brimlet", prefix + "/bin/brimlet");
  // running has moved under the prefix, so the updater must be built again to take its executable
  // path from there.
  updater = make(signing);
  sign(releaseBundle);
  publish(releaseEntries());
  updater->installUpdate();
  ASSERT_TRUE(queue.runUntil([&] { return terminated > 0 || !*updater->isUpdating; }, Seconds(120)));
  ASSERT_EQ(terminated, 1);
  standIn.stop();
  std::string marker = prefix + "/lib/brimlet/relaunched";
  ASSERT_TRUE(queue.runUntil([&] { return fs::exists(marker); }, Seconds(120)));
  EXPECT_EQ(readFile(marker), "new\n" + running + "/Contents/bin/brimlet\n");
  // The new bundle takes the same path as the old one, so the user's relative link leads to the
  // new program without being rewritten.
  EXPECT_EQ(fs::canonical(prefix + "/bin/brimlet"), fs::path(running + "/Contents/bin/brimlet"));
  EXPECT_EQ(readFile(running + "/Contents/Resources/stamp"), "new");
  std::vector<std::string> left;
  for (auto& e : fs::directory_iterator(prefix + "/lib/brimlet")) left.push_back(e.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"Brimlet.app", "relaunched"}));
}

// The package manager took the copy over between the check and the press
// of the button (root ran dpkg -i meanwhile): nothing is replaced.
TEST_F(Install, ACopyThatBecameAPackagesSinceTheCheckIsNotReplaced) {
  sign(releaseBundle);
  publish(releaseEntries());
  // The list is written after publish has run its check, so the update was already on offer and
  // ownership has to be looked at again during the installation.
  listInPackage({running + "/Contents/bin/brimlet"});
  expectRefused();
  EXPECT_EQ(requestsTo("/dl/Brimlet.zip"), 1u);  // refused once unpacked, before any script
}

// An archive whose program is 0777 and data 0666, unpacked and installed
// under a umask that takes nothing away: the installed copy has the modes
// of an install, no file or folder others may write.
TEST_F(Install, AReleaseInstallsWithTheModesOfAnInstallWhateverItsArchiveSays) {
  sign(releaseBundle);
  auto entries = releaseEntries();
  for (auto& e : entries) {
    // Only the owner's execute bit decides: a program goes to 0777 and a plain file to 0666. Links
    // are left alone.
    if (e.directory) e.dirMode = 0777;
    else if (e.linkTarget.empty()) e.mode = (e.mode & 0100) ? 0777 : 0666;
  }
  // Makes sure the archive really holds a program with the wide mode; without one, the checks
  // below would pass without testing it.
  ASSERT_TRUE(std::any_of(entries.begin(), entries.end(), [](const ZipEntry& e) { return e.mode == 0777; }));
  publish(entries);
  // The umask belongs to the whole process and is inherited by the programs it starts, so zero
  // applies to the unpacking here and to the script's swap alike.
  const mode_t umaskBefore = ::umask(0);
  updater->installUpdate();
  // Results are collected in ended and asserted later, so that the old umask is back before a
  // failed assertion can leave the test and pass it on to the next one.
  bool ended = queue.runUntil([&] { return terminated > 0 || !*updater->isUpdating; }, Seconds(120));
  standIn.stop();
  std::string marker = apps + "/relaunched";
  ended = ended && terminated == 1 && queue.runUntil([&] { return fs::exists(marker); }, Seconds(120));
  ::umask(umaskBefore);
  ASSERT_TRUE(ended);
  ASSERT_EQ(readFile(running + "/Contents/Resources/stamp"), "new");
  EXPECT_TRUE(Ed25519CodeSigning::verify(running));
  std::map<std::string, unsigned> modes;
  for (auto it = fs::recursive_directory_iterator(running); it != fs::recursive_directory_iterator(); ++it) {
    // lstat looks at a link itself, so links can be left out instead of being judged by their
    // target. The mask 07777 keeps the set-id and sticky bits, which would make the comparison
    // fail too.
    struct stat st {};
    ASSERT_EQ(::lstat(it->path().c_str(), &st), 0);
    if (!S_ISLNK(st.st_mode)) modes[it->path().lexically_relative(running).string()] = st.st_mode & 07777;
  }
  // The recursive walk lists what is inside the bundle but not the bundle's own folder, which
  // therefore needs a separate look.
  struct stat top {};
  ASSERT_EQ(::stat(running.c_str(), &top), 0);
  EXPECT_EQ(top.st_mode & 07777, 0755u);
  EXPECT_EQ(modes["Contents"], 0755u);
  EXPECT_EQ(modes["Contents/bin/brimlet"], 0755u);
  EXPECT_EQ(modes["Contents/Info.plist"], 0644u);
  EXPECT_EQ(modes["Contents/Resources/stamp"], 0644u);
  for (const auto& [path, mode] : modes) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(mode == 0755u || mode == 0644u) << std::oct << mode;
  }
}

TEST_F(Install, AnyFailureLeavesTheRunningCopyAndInstallsNothing) {
  struct Case {
    const char* name;
    std::function<std::vector<ZipEntry>(Install&)> arrange;
  };
  // Each row spoils one thing in an update that would otherwise go through. Except where the
  // signature is the point, the bundles are signed after the change, so that the signature holds
  // and the spoiled part alone has to cause the refusal.
  const Case cases[] = {
      {"signed with another key",
       [](Install& t) {
         t.sign(t.releaseBundle, t.otherKey);
         return t.releaseEntries();
       }},
      {"unsigned", [](Install& t) { return t.releaseEntries(); }},
      {"file changed after signing",
       [](Install& t) {
         t.sign(t.releaseBundle);
         writeText(t.releaseBundle + "/Contents/Resources/stamp", "tampered");
         return t.releaseEntries();
       }},
      {"another identifier",
       [](Install& t) {
         writeInfoPlist(t.releaseBundle, "com.example.other", "1.0.18");
         t.sign(t.releaseBundle);
         return t.releaseEntries();
       }},
      {"unsigned running copy",
       [](Install& t) {
         t.sign(t.releaseBundle);
         // Without a signature on the running copy there is no signer for the release to match, so
         // even a well signed release is turned down.
         fs::remove_all(t.running + "/Contents/_CodeSignature");
         return t.releaseEntries();
       }},
      {"bundle under another name",
       [](Install& t) {
         t.sign(t.releaseBundle);
         return folderEntries(t.releaseBundle, "Brimlet 2.app");
       }},
      {"entry with ../",
       [](Install& t) {
         t.sign(t.releaseBundle);
         auto e = t.releaseEntries();
         // The name begins with the expected folder, so looking at its start is not enough. One
         // ../ undoes Brimlet.app, and the other three climb out of the folder being unpacked
         // into.
         e.push_back({.name = "Brimlet.app/../../../../evil", .data = "x"});
         return e;
       }},
      {"escaping link",
       [](Install& t) {
         t.sign(t.releaseBundle);
         auto e = t.releaseEntries();
         // Followed from Contents, the first two steps reach the folder being unpacked into and
         // the other four leave it.
         e.push_back({.name = "Brimlet.app/Contents/up", .linkTarget = "../../../../../.."});
         return e;
       }},
      {"running bundle of another program",
       [](Install& t) {
         writeInfoPlist(t.running, "com.example.other", "1.0.17");
         t.sign(t.running);
         t.sign(t.releaseBundle);
         return t.releaseEntries();
       }},
      {"the program republished not executable",
       [](Install& t) {
         t.sign(t.releaseBundle);
         auto e = t.releaseEntries();
         for (auto& entry : e)
           if (entry.name == "Brimlet.app/Contents/bin/brimlet") entry.mode = 0644;
         return e;
       }},
      {"not run from a bundle",
       [](Install& t) {
         t.sign(t.releaseBundle);
         auto s = t.updater->settings();
         // This path lies in no bundle, so there is nothing to replace, however good the release
         // is.
         s.executablePath = t.dir + "/brimlet";
         t.updater->configure(s);
         return t.releaseEntries();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(releaseDir);
    fs::remove_all(running);
    makeBundle(running, kId, "1.0.17", "old", brim::paths::kUpdaterMarker);
    sign(running);
    makeBundle(releaseBundle, kId, "1.0.18", "new", brim::paths::kUpdaterMarker);
    // The updater is made before arrange runs because one row changes its settings. Both bundles
    // were rebuilt just above, since other rows spoil them.
    updater = make(signing);
    auto entries = c.arrange(*this);
    publish(entries);
    expectRefused();
    EXPECT_EQ(*updater->updateAvailable, std::optional<std::string>("1.0.18"));
  }
}

TEST_F(Install, OnlyTheReleaseItsTagNamesAndNewerThanThisCopy) {
  struct Case {
    const char* name;
    const char* tag;
    const char* bundle;  // the signed bundle's own version
  };
  // The signed version must equal the tag's and be newer than the running 1.0.17. A v9.9.9 tag
  // gets the update offered, but the signed 1.0.3 inside stops the step back. A signed 1.0.19
  // under v1.0.18 is refused too, although it is newer than the running copy.
  const Case cases[] = {
      {"an older build under a newer tag", "v9.9.9", "1.0.3"},
      {"the running version", "v1.0.18", "1.0.17"},
      {"newer than its tag", "v1.0.18", "1.0.19"},
      {"the tag of another release", "v1.0.19", "1.0.18"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(releaseDir);
    makeBundle(releaseBundle, kId, c.bundle, "new", brim::paths::kUpdaterMarker);
    sign(releaseBundle);  // by the same signer: only the version is wrong
    updater = make(signing);
    publish(releaseEntries(), "/dl/Brimlet.zip", c.tag);
    expectRefused();
    EXPECT_EQ(readFile(running + "/Contents/Resources/stamp"), "old");
  }
}

// What this process wrote: bytes and write calls.
struct Written {
  long long bytes = 0, calls = 0;
};

Written writtenSoFar() {
  // The kernel counts for the whole process since it started, so a single reading says little: the
  // test takes one before and one after and uses the difference.
  Written w;
  std::ifstream in("/proc/self/io");
  std::string key;
  long long value;
  while (in >> key >> value) {
    if (key == "wchar:") w.bytes = value;
    if (key == "syscw:") w.calls = value;
  }
  return w;
}

TEST_F(Install, AHostileArchiveIsStoppedWhileUnpacking) {
  struct Case {
    const char* name;
    std::vector<ZipEntry> entries;  // before the genuine bundle
    bool lie;                       // every entry claims 100 bytes
    std::function<void(const Written&, std::uintmax_t archive)> bounded;
  };
  const std::uint64_t MiB = 1 << 20;
  // Zeros shrink about a thousand to one, so 64 MiB become some 65 KB of archive. The bound is
  // then about 65 KB times 102 plus 4 MiB, roughly 11 MB, far below what full unpacking would
  // write. The spare share covers other writes by the process.
  auto byRatio = [](const Written& w, std::uintmax_t archive) {
    // Downloading writes the archive once; unpacking at most 100 times it.
    EXPECT_LT(w.bytes, static_cast<long long>(archive * 102 + 4 * MiB));
  };
  std::vector<ZipEntry> many;
  // One byte a file keeps the total small and the ratio ordinary, so only a limit on the number of
  // entries can stop this archive.
  for (int i = 0; i < 100'000; ++i) many.push_back({.name = "Brimlet.app/Contents/Resources/m" + std::to_string(i), .data = "x"});
  const Case cases[] = {
      {"inflates past the download cap", {{.name = "Brimlet.app/Contents/Resources/bomb", .zeros = (1u << 30) + 1}},
       false, byRatio},
      {"a thousand to one", {{.name = "Brimlet.app/Contents/Resources/bomb", .zeros = 64 * MiB}}, false, byRatio},
      {"a thousand to one, claiming less", {{.name = "Brimlet.app/Contents/Resources/bomb", .zeros = 64 * MiB}}, true,
       byRatio},
      {"a hundred thousand entries", many, false,
       [](const Written& w, std::uintmax_t) { EXPECT_LT(w.calls, 30'000) << "one write a file, 10,000 files"; }},
  };
  sign(releaseBundle);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    updater = make(signing);
    auto entries = c.entries;
    auto genuine = releaseEntries();
    // With the genuine signed bundle behind them, the extra entries are the only thing wrong with
    // the archive, and they are met first while unpacking.
    entries.insert(entries.end(), genuine.begin(), genuine.end());
    ASSERT_TRUE(writeZip(dir + "/served.zip", entries));
    // With the sizes rewritten to 100 bytes, a limit that trusted the archive's own figures would
    // let the 64 MiB through; the bytes really produced have to be counted.
    if (c.lie) {
      ASSERT_TRUE(claimSize(dir + "/served.zip", 100));
    }
    // serve sends the file as it stands, whereas publish would write it again and lose the altered
    // sizes.
    serve();
    // Read after the archive has been made and served, so that writing it does not count against
    // the updater.
    auto before = writtenSoFar();
    expectRefused();
    auto after = writtenSoFar();
    c.bounded({after.bytes - before.bytes, after.calls - before.calls}, fs::file_size(dir + "/served.zip"));
    EXPECT_EQ(readFile(running + "/Contents/Resources/stamp"), "old");
  }
}

TEST_F(Install, ASmallArchiveOfNestedFoldersIsRefusedAndLeavesNothingBehind) {
  // Four folder entries 10,000 names deep: about 160 KB of archive for
  // 40,000 folders, deeper than a walk holding a descriptor a level can go.
  std::vector<ZipEntry> entries;
  for (int i = 0; i < 4; ++i) {
    std::string name = "Brimlet.app/n" + std::to_string(i);
    // The name ends up about 20,000 bytes long: the first folder and then 9,999 times "/d". A zip
    // holds each name twice, at the entry and in the central directory, so four entries make 4 × 2
    // × 20,000 bytes, about 160 KB. The size checks below hold the archive to that order.
    for (int level = 1; level < 10'000; ++level) name += "/d";
    entries.push_back({.name = name + "/", .directory = true});
  }
  publish(entries);
  auto size = fs::file_size(dir + "/served.zip");
  EXPECT_GT(size, 100'000u);
  EXPECT_LT(size, 200'000u);
  expectRefused();
  EXPECT_EQ(readFile(running + "/Contents/Resources/stamp"), "old");
}

TEST_F(Install, AStalledDownloadEndsAndTheUpdateIsOfferedAgain) {
  struct Case {
    const char* name;
    std::size_t perStep;  // bytes of the archive every 20 s
    double endsAfter, endsBy;
  };
  // A single byte every 20 s is given up as stalled within 80 s. 128 KiB every 20 s, about 6.5 KB
  // a second, counts as progress, and only the half-hour limit on the whole download ends it, at
  // 1,800 s.
  const Case cases[] = {
      {"a byte every 20 s", 1, 40, 80},
      {"128 KiB every 20 s, never done", 128 * 1024, 1780, 1800},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    updater = make(signing);
    serveFeed(200, release("v1.0.18", server.url("/dl/Brimlet.zip")));
    check();
    server.reply("GET", "/dl/Brimlet.zip", {.trickle = true});
    // The server keeps its count from row to row. The stalled attempt brings it to asked + 1 and
    // the fresh press of the button to asked + 2.
    auto asked = requestsTo("/dl/Brimlet.zip");
    updater->installUpdate();
    ASSERT_TRUE(queue.runUntil([&] { return requestsTo("/dl/Brimlet.zip") == asked + 1; }));
    double took = trickleUntil([&] { return !*updater->isUpdating; }, c.perStep, Seconds(3600));
    EXPECT_FALSE(*updater->isUpdating) << "still downloading after " << took << " s";
    EXPECT_GT(took, c.endsAfter);
    EXPECT_LE(took, c.endsBy);
    EXPECT_EQ(terminated, 0);
    EXPECT_TRUE(cacheIsEmpty());
    // Offered again: the button downloads anew.
    EXPECT_EQ(*updater->updateAvailable, std::optional<std::string>("1.0.18"));
    server.reply("GET", "/dl/Brimlet.zip", {.status = 404});
    updater->installUpdate();
    ASSERT_TRUE(queue.runUntil([&] { return !*updater->isUpdating; }));
    EXPECT_EQ(requestsTo("/dl/Brimlet.zip"), asked + 2);
  }
}

TEST_F(Install, DownloadsOnlyWhatTheCheckFoundAndOnlyOverHttpsOrLoopback) {
  // Pressing the button before any check has found a release does nothing: the flag stays down and
  // no request goes out.
  updater->installUpdate();  // nothing found yet
  EXPECT_FALSE(*updater->isUpdating);
  EXPECT_EQ(server.receivedCount(), 0u);

  struct Case {
    const char* name;
    TestHttpServer::Reply reply;
  };
  const Case cases[] = {
      {"not found", {.status = 404}},
      {"redirect to plain http elsewhere", {.redirectTo = "http://example.com/Brimlet.zip"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    updater = make(signing);
    serveFeed(200, release("v1.0.18", server.url("/dl/Brimlet.zip")));
    check();
    server.reply("GET", "/dl/Brimlet.zip", c.reply);
    auto before = snapshot(dir);
    updater->installUpdate();
    ASSERT_TRUE(queue.runUntil([&] { return !*updater->isUpdating; }, Seconds(120)));
    EXPECT_EQ(*updater->updateAvailable, std::optional<std::string>("1.0.18"));
    EXPECT_EQ(snapshot(dir), before);
    EXPECT_TRUE(cacheIsEmpty());
  }
  // The rule by itself: https is accepted for a public host, plain http only for loopback, here in
  // its IPv6 form with a port, and a file address is refused.
  EXPECT_FALSE(AutoUpdater::isAllowedDownloadURL("http://example.com/a.zip"));
  EXPECT_TRUE(AutoUpdater::isAllowedDownloadURL("http://[::1]:8080/a.zip"));
  EXPECT_TRUE(AutoUpdater::isAllowedDownloadURL("https://github.com/a.zip"));
  EXPECT_FALSE(AutoUpdater::isAllowedDownloadURL("file:///etc/passwd"));
}

TEST(BrimletSign, SignsWithTheIdentityOfTheBundle) {
  std::string dir = freshFolder("brimlet-sign");
  std::string key = writeKey(dir + "/key.pem");
  std::string bundle = makeBundle(dir + "/Brimlet.app", kId, "1.0.18", "x");
  EXPECT_EQ(runProgram({brim::paths::kBrimletSign, bundle, key}), 0);
  // The signature yields the identifier and version of the bundle's own Info.plist. The updater
  // relies on these when it compares a release with its tag and with the running copy.
  auto signer = Ed25519CodeSigning::verify(bundle);
  ASSERT_TRUE(signer);
  EXPECT_EQ(signer->identifier, kId);
  EXPECT_EQ(signer->version, "1.0.18");
  // Status 2 means the call itself was incomplete, here without a key. Status 1 means a complete
  // call that failed, for want of the bundle or of the key file.
  EXPECT_EQ(runProgram({brim::paths::kBrimletSign, bundle}), 2);
  EXPECT_EQ(runProgram({brim::paths::kBrimletSign, dir + "/none.app", key}), 1);
  EXPECT_EQ(runProgram({brim::paths::kBrimletSign, bundle, dir + "/none.pem"}), 1);
}

}  // namespace
}  // namespace brim

namespace brim {
namespace {

TEST(UpdaterSettings, TheInstalledProgramsComeFromItsEnvironmentAndSettings) {
  struct Saved {
    const char* name;
    std::optional<std::string> value;
  };
  std::vector<Saved> saved;
  // The environment is shared by the whole test program. Each value is copied, since a later
  // setenv may invalidate the pointer from getenv, and a variable that was not set is remembered
  // as such so that it can be unset again at the end.
  for (const char* n : {"BRIMLET_RELEASES_URL", "HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
    const char* v = std::getenv(n);
    saved.push_back({n, v ? std::optional<std::string>(v) : std::nullopt});
  }
  UserDefaults defaults(freshFolder("updater-settings"));
  setenv("HOME", "/home/u", 1);
  setenv("XDG_RUNTIME_DIR", "/run/user/7", 1);
  unsetenv("BRIMLET_RELEASES_URL");
  unsetenv("XDG_CACHE_HOME");
  auto s = AutoUpdater::Settings::standard(defaults);
  // The compiled-in endpoint (a build setting) has the feed's shape.
  EXPECT_EQ(s.releasesURL.rfind("https://", 0), 0u);
  EXPECT_NE(s.releasesURL.find("/repos/"), std::string::npos);
  EXPECT_TRUE(s.releasesURL.ends_with("/releases/latest"));
  // The order matters as much as the paths, because the first place that qualifies wins:
  // /usr/local, then /usr, then the user's own folder.
  EXPECT_EQ(s.installedCopies,
            (std::vector<std::string>{"/usr/local/lib/brimlet/Brimlet.app", "/usr/lib/brimlet/Brimlet.app",
                                      "/home/u/.local/lib/brimlet/Brimlet.app"}));
  // Without XDG_CACHE_HOME the cache folder falls back to .cache under HOME. The runtime folder
  // comes second.
  EXPECT_EQ(s.stagingRoots, (std::vector<std::string>{"/home/u/.cache", "/run/user/7"}));
  EXPECT_EQ(s.processId, static_cast<int>(getpid()));

  // The address has three sources, weakest first: the compiled-in one, this stored setting and the
  // environment. A variable set to an empty text still counts as set, so further down it beats the
  // stored address instead of falling back to it.
  defaults.set(AutoUpdater::kReleasesURLKey, "https://example.org/repos/o/r/releases/latest");
  setenv("XDG_CACHE_HOME", "/c", 1);
  s = AutoUpdater::Settings::standard(defaults);
  EXPECT_EQ(s.releasesURL, "https://example.org/repos/o/r/releases/latest");
  EXPECT_EQ(s.stagingRoots.front(), "/c");
  setenv("BRIMLET_RELEASES_URL", "", 1);  // the environment wins: no checks
  EXPECT_EQ(AutoUpdater::Settings::standard(defaults).releasesURL, "");
  for (auto& v : saved) {
    if (v.value)
      setenv(v.name, v.value->c_str(), 1);
    else
      unsetenv(v.name);
  }
}

}  // namespace
}  // namespace brim
