/*
 * Drives file transfers through DropBridge with a fake web page in place of the real one. The
 * fixture posts the page's JSON messages in and runs the main queue. The tests then read the
 * outcome from the bridge's phase, its last received URL, the scripts run on the page and the
 * files in a scratch downloads folder. Commands reach the page only after its ready message, so
 * most tests start with ready(). File work runs inline except in the last test, which needs a real
 * worker queue to let one call overtake another.
 */
#include "files/DropBridge.h"

#include "base/Base64.h"
#include "base/ManualQueue.h"
#include "base/WorkQueue.h"
#include "support/Scratch.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <atomic>
#include <filesystem>

#include "support/Json.h"

namespace brim {
namespace {

namespace fs = std::filesystem;
using Kind = DropBridge::Phase::Kind;
using Phase = DropBridge::Phase;

// GLib returns an allocated string, or null when the path cannot be converted, so the text is
// copied before it is freed; g_free accepts null. The result is percent-encoded, with é as %C3%A9,
// and so must be the URL it is compared with.
std::string fileURL(const std::string& path) {
  gchar* u = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string s = u ? u : "";
  g_free(u);
  return s;
}

// Members are destroyed in reverse order, so the bridge goes before the views, the scratch folder
// and the queue it was built over. The page pointer is borrowed and refers to the view made last.
struct DropFixture : ::testing::Test {
  ManualQueue queue;
  ScopedMainQueue scope{queue};
  test::Scratch scratch;
  std::string downloads = scratch / "Downloads";
  FakeWebViewFactory views;
  std::unique_ptr<DropBridge> bridge;
  FakeWebView* page = nullptr;

  void SetUp() override {
    // The inline switch is static and outlives the fixture, which is why TearDown turns it off
    // again for the tests that follow.
    WorkQueue::setInlineForTests(true);
    fs::create_directories(downloads);
    make(1000);
  }
  void TearDown() override { WorkQueue::setInlineForTests(false); }
  void make(std::int64_t maxBytes) {
    // The old bridge is gone before its successor asks the factory for a view, so two bridges
    // never run at once and back() is the new bridge's page.
    bridge.reset();
    bridge = std::make_unique<DropBridge>(views, "https://drop.example.org",
                                          DropBridge::Options{.maxBytes = maxBytes, .downloads = downloads});
    page = views.made.back();
    bridge->setOnScreen(true);  // the drop tab has been opened
    bridge->start();
  }
  // The assertion returns from this helper only, and the calling test goes on after a failure.
  // Running the queue here lets callers check the phase at once.
  void say(const std::string& json) {
    ASSERT_TRUE(page->post("vey", json));
    queue.runPending();
  }
  void ready() { say(R"({"type":"ready"})"); }
  // The JSON library escapes quotes and control characters, so even a name holding a NUL or a tab
  // arrives as a valid message and is judged by the bridge. The name must be valid UTF-8, or
  // dump() throws; the bytes may be anything, since they travel as base64.
  std::string received(const std::string& name, const std::string& bytes) {
    return nlohmann::json{{"type", "received"}, {"name", name}, {"b64", base64Encode(bytes)}}.dump();
  }
};

// A command given before ready is held, and a later one replaces it. The phase is already waiting
// while the command is held.
TEST_F(DropFixture, TwoCommandsBeforeReadyRunOnlyTheSecondOnce) {
  std::string file = scratch.write("a.txt", "hello");
  bridge->send("file://" + file, "AB12CD");
  queue.runPending();
  bridge->receive("ZZ99ZZ");
  queue.runPending();
  EXPECT_TRUE(page->scripts().empty());
  EXPECT_EQ(bridge->phase->kind, Kind::waiting);
  ready();
  ready();  // a second ready without a reload runs nothing
  EXPECT_EQ(page->scripts(), (std::vector<std::string>{R"(veyBridge.receive("ZZ99ZZ"))"}));
  EXPECT_EQ(bridge->phase->kind, Kind::waiting);  // ready leaves waiting alone
}

TEST_F(DropFixture, ASendCallsThePageWithTheBase64TheNameAndTheCode) {
  ready();
  // The explicit length keeps the leading NUL, which would otherwise end the string. The bytes 00
  // 01 FF encode to AAH/, and quoting for the script turns the slash into \/, giving the AAH\/
  // expected below.
  std::string file = scratch.write("a\"b\\é.bin", std::string("\0\x01\xff", 3));
  // In the URL the quote, the backslash and the é are percent-encoded. The bridge has to decode
  // them both to find the file and to pass on its plain name.
  bridge->send("file://" + scratch.path().string() + "/a%22b%5C%C3%A9.bin", "AB12CD");
  queue.runPending();
  EXPECT_EQ(page->scripts(), (std::vector<std::string>{R"(veyBridge.send("AAH\/","a\"b\\é.bin","AB12CD"))"}));
  EXPECT_EQ(bridge->phase->kind, Kind::waiting);
}

TEST_F(DropFixture, AFileThatCannotGoFailsBeforeThePageHearsOfIt) {
  ready();
  std::string big = scratch.write("big.bin", std::string(1001, 'x'));
  // In order: a missing file, a folder, a file one byte over the limit of 1000, and a URL that is
  // not a file at all.
  const std::vector<std::string> urls{"file://" + scratch.path().string() + "/missing", "file://" + downloads,
                                      "file://" + big, "https://example.org/x"};
  for (const auto& url : urls) {
    SCOPED_TRACE(url);
    // Reset clears the failed phase of the previous URL, so the check below cannot pass on an old
    // result. It also reloads the page, which must then say ready again.
    bridge->reset();
    queue.runPending();
    ready();
    bridge->send(url, "AB12CD");
    queue.runPending();
    EXPECT_EQ(bridge->phase->kind, Kind::failed);
    EXPECT_TRUE(page->scripts().empty());
  }
}

TEST_F(DropFixture, MessagesMoveThePhase) {
  struct Case {
    std::string json;
    Phase phase;
  };
  const Phase start = Phase::of(Kind::connected);
  // Where start is expected, the message must leave the phase alone. Progress is passed on
  // unclamped, so 1.5 stays 1.5, and a missing or non-numeric p counts as 0.
  const std::vector<Case> cases{
      {R"({"type":"status","phase":"waiting"})", Phase::of(Kind::waiting)},
      {R"({"type":"status","phase":"connecting"})", Phase::of(Kind::connecting)},
      {R"({"type":"status","phase":"connected"})", Phase::of(Kind::connected)},
      {R"({"type":"status","phase":"sent"})", Phase::done("Envoyé ✓")},
      {R"({"type":"status","phase":"other"})", start},
      {R"({"type":"status"})", start},
      {R"({"type":"progress","p":0.25})", Phase::transferring(0.25)},
      {R"({"type":"progress","p":1.5})", Phase::transferring(1.5)},
      {R"({"type":"progress"})", Phase::transferring(0)},
      {R"({"type":"progress","p":"half"})", Phase::transferring(0)},
      {R"({"type":"error","why":"x"})", Phase::of(Kind::failed)},
      {R"({"type":"unknown"})", start},
      {R"({"type":7})", start},
      {R"("ready")", start},
  };
  ready();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // The phase is set directly, so no row depends on what the previous message did.
    bridge->phase = start;
    say(c.json);
    EXPECT_EQ(*bridge->phase, c.phase);
  }
}

TEST_F(DropFixture, MessagesFromAnotherOriginAreIgnored) {
  page->setURL("https://evil.example.net/x.html");
  // The post itself succeeds: the message is delivered, and it is the bridge that drops it because
  // of the page's URL. The command given afterwards therefore stays held.
  ASSERT_TRUE(page->post("vey", R"({"type":"ready"})"));
  queue.runPending();
  EXPECT_EQ(bridge->phase->kind, Kind::loading);
  bridge->receive("AB12CD");
  queue.runPending();
  EXPECT_TRUE(page->scripts().empty());
}

TEST_F(DropFixture, FramesMayNotLeaveThePageOriginNorOpenWindows) {
  EXPECT_TRUE(page->navigate("https://drop.example.org/other.html"));
  // 443 is the default port of https, so this is the same origin. Another port or plain http is a
  // different one, and a new window is refused even for the page's own origin.
  EXPECT_TRUE(page->navigate("https://drop.example.org:443/x"));
  EXPECT_FALSE(page->navigate("https://drop.example.org:8443/x"));
  EXPECT_FALSE(page->navigate("http://drop.example.org/x"));
  EXPECT_FALSE(page->navigate("https://evil.example.net/"));
  EXPECT_FALSE(page->navigate("about:blank"));
  EXPECT_FALSE(page->navigate("https://drop.example.org/popup", NavigationTarget::newWindow));
}

TEST_F(DropFixture, AReceivedFileLandsUnderItsLastNameBesideWhatIsThere) {
  ready();
  struct Case {
    std::string name;
    std::optional<std::string> lands;  // none: failed
  };
  fs::create_directories(downloads + "/taken.bin");
  // The link's target does not exist, so a plain existence check would call the name free, and
  // writing through the link would create outside.txt. The check after the loop shows that it was
  // not created.
  fs::create_symlink(scratch / "outside.txt", downloads + "/link.txt");
  // The rows share one folder and depend on their order: é.bin comes three times and lands as
  // é.bin, é (2).bin and é (3).bin.
  const std::vector<Case> cases{
      {"../../x/é.bin", "é.bin"},
      {"é.bin", "é (2).bin"},
      {"é.bin", "é (3).bin"},
      {"taken.bin", "taken (2).bin"},  // a folder of that name
      {"link.txt", "link (2).txt"},    // a link is never followed
      {".bashrc", ".bashrc"},
      {"noext", "noext"},
      // Invisible characters out: the name reads as it is.
      {"invoice\u202etxt.exe", "invoicetxt.exe"},
      {"\ufeffrapport\u2066.pdf", "rapport.pdf"},
      {"\u202e\u200b", std::nullopt},
      {".\u200b.", std::nullopt},
      {"x/", std::nullopt},
      {"..", std::nullopt},
      {"a/.", std::nullopt},
      {"", std::nullopt},
      {std::string("nul\0x.bin", 9), std::nullopt},
      {"tab\there", std::nullopt},
      {"bell\u0085", std::nullopt},
      {std::string(256, 'n'), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bridge->receive("AB12CD");
    // The content includes the name sent, so a file overwritten by a later row would show. Even
    // the 256-letter name makes only 261 bytes, so that row fails by its name and not by the size
    // limit.
    say(received(c.name, "data:" + c.name));
    if (c.lands) {
      EXPECT_EQ(*bridge->phase, Phase::done("Reçu ✓"));
      EXPECT_EQ(*bridge->lastReceivedURL, fileURL(downloads + "/" + *c.lands));
      EXPECT_EQ(test::readFile(downloads + "/" + *c.lands), "data:" + c.name);
    } else {
      EXPECT_EQ(bridge->phase->kind, Kind::failed);
    }
  }
  EXPECT_FALSE(fs::exists(scratch / "outside.txt"));
  EXPECT_TRUE(fs::is_directory(downloads + "/taken.bin"));
}

TEST_F(DropFixture, AReceivedFileIsTakenOnlyWhenAskedForAndFromThePageItself) {
  ready();
  say(received("a.bin", "x"));  // no receive outstanding
  EXPECT_EQ(bridge->phase->kind, Kind::idle);

  bridge->receive("AB12CD");
  page->framesOrigin = std::optional<WebOrigin>();  // a frame of another origin
  say(received("a.bin", "x"));
  queue.runPending();
  // A refused message does not use up the receive: the same file is accepted below without asking
  // again.
  EXPECT_EQ(bridge->phase->kind, Kind::waiting);

  page->framesOrigin.reset();
  say(received("a.bin", "x"));
  EXPECT_EQ(*bridge->phase, Phase::done("Reçu ✓"));
  say(received("b.bin", "x"));  // one receive, one file
  EXPECT_TRUE(fs::is_empty(downloads) == false);
  EXPECT_FALSE(fs::exists(downloads + "/b.bin"));
  EXPECT_TRUE(fs::exists(downloads + "/a.bin"));
}

TEST_F(DropFixture, ReceivedTextsThatAreBadOrTooLargeFail) {
  ready();
  struct Case {
    std::string name, json;
  };
  // eA== is valid base64 for "x", so the first row fails for its missing name alone. In the third,
  // \n is a JSON escape and becomes a real line break within the text.
  const std::vector<Case> cases{
      {"no name", R"({"type":"received","b64":"eA=="})"},
      {"numeric text", R"({"type":"received","name":"a","b64":5})"},
      {"line break", R"({"type":"received","name":"a","b64":"eA==\n"})"},
      {"over the limit", received("big.bin", std::string(1001, 'x'))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bridge->receive("AB12CD");
    // A marker value, to show that a failed receive leaves the last good URL in place.
    bridge->lastReceivedURL = std::string("file:///kept");
    say(c.json);
    EXPECT_EQ(bridge->phase->kind, Kind::failed);
    EXPECT_EQ(*bridge->lastReceivedURL, "file:///kept");
  }
  // None of the failures may leave a file behind, not even an empty or partial one.
  EXPECT_TRUE(fs::is_empty(downloads));
  // An empty text is an empty file.
  bridge->receive("AB12CD");
  say(received("empty.bin", ""));
  EXPECT_EQ(*bridge->phase, Phase::done("Reçu ✓"));
  EXPECT_EQ(fs::file_size(downloads + "/empty.bin"), 0u);
}

TEST_F(DropFixture, ResetForgetsTheFileAndReloadsThePage) {
  ready();
  bridge->receive("AB12CD");
  say(received("a.bin", "x"));
  ASSERT_TRUE(bridge->lastReceivedURL->has_value());
  bridge->reset();
  // The reload is asked for within reset() itself, before the queue runs. The phase is idle again
  // without waiting for the new page's ready.
  EXPECT_EQ(page->loads.size(), 2u);
  queue.runPending();
  EXPECT_EQ(*bridge->lastReceivedURL, std::nullopt);
  EXPECT_EQ(bridge->phase->kind, Kind::idle);
  ready();
  EXPECT_EQ(bridge->phase->kind, Kind::idle);
}

TEST_F(DropFixture, ABrokenPageLoadsAgainLaterAndLaterKeepingItsCommand) {
  bridge->receive("AB12CD");
  queue.runPending();
  // The wait doubles from 5 s and stops at 60 s, where the next step would have been 80.
  const std::vector<double> waits{5, 10, 20, 40, 60, 60};
  for (std::size_t i = 0; i < waits.size(); ++i) {
    SCOPED_TRACE(i);
    const auto loads = page->loads.size();
    // Failed loads and ended processes alternate, which shows that both advance the same count.
    if (i % 2) page->endProcess(); else page->fail("Could not connect");
    page->fail(kNavigationCancelled);  // a replaced load changes nothing
    // Checked 0.01 s before the wait is over and again 0.01 s after it, so a retry that is early
    // or late is caught.
    queue.advance(Seconds(waits[i] - 0.01));
    EXPECT_EQ(page->loads.size(), loads);
    queue.advance(Seconds(0.02));
    EXPECT_EQ(page->loads.size(), loads + 1);
  }
  ready();
  EXPECT_EQ(page->scripts(), (std::vector<std::string>{R"(veyBridge.receive("AB12CD"))"}));
  // Ready starts the count again; a failed navigation away from a ready page reloads nothing.
  page->fail("Could not connect");
  queue.advance(Seconds(100));
  // Seven loads are the first one and the six retries above.
  EXPECT_EQ(page->loads.size(), 7u);
  page->endProcess();
  queue.advance(Seconds(5.01));
  EXPECT_EQ(page->loads.size(), 8u);
}

TEST_F(DropFixture, ALaterCallDropsAFileJobStillUnderWay) {
  ready();
  // With inline work the read would be over before receive() is called. On a real worker it may
  // still be running, or its result may be waiting on the main queue.
  WorkQueue::setInlineForTests(false);
  // 900 bytes are within the limit, so the send could succeed and only the later call keeps it
  // from the page.
  std::string file = scratch.write("a.txt", std::string(900, 'a'));
  bridge->send("file://" + file, "AB12CD");
  bridge->receive("ZZ99ZZ");
  // Let the read finish on its queue, then run what it posted.
  auto drained = std::make_shared<std::atomic<bool>>(false);
  // This marker is queued behind the read on the same named queue, so once it has run the read has
  // finished too. The flag is shared because the job could outlive this test if the wait below
  // gave up.
  WorkQueue::named("vey.drop.files").async([drained] { *drained = true; });
  ASSERT_TRUE(queue.runUntil([&] { return drained->load(); }, Seconds(30)));
  queue.runPending();
  EXPECT_EQ(page->scripts(), (std::vector<std::string>{R"(veyBridge.receive("ZZ99ZZ"))"}));
  EXPECT_EQ(bridge->phase->kind, Kind::waiting);
}

}  // namespace
}  // namespace brim
