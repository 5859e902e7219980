// The program's side of brimlet-webhost against a stand-in host that sends
// what each test makes it send (tests/platform/fake_webhost.py): every
// message is checked before use, sizes are bounded, and a host that stops
// reading is ended, never waited for.
#include "platform/WebHostView.h"

#include "base/ManualQueue.h"
#include "support/BuildPaths.h"
#include "support/Scratch.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brim {
namespace {

using Json = nlohmann::json;

std::string frame(const std::string& body) {
  const auto n = static_cast<std::uint32_t>(body.size());
  return std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)} + body;
}

std::string hex(const std::string& bytes) {
  std::string out;
  char two[3];
  for (unsigned char c : bytes) {
    std::snprintf(two, sizeof two, "%02x", c);
    out += two;
  }
  return out;
}

// What a page posted on the channel "page", as the host would frame it.
const std::string kGoodPost = frame(R"({"ev":"msg","name":"page","json":"{\"type\":\"good\"}"})");

class WebHostViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("BRIMLET_WEBHOST",
           scratch.script("host", "exec python3 " + std::string(paths::kSourceDir) + "/tests/platform/fake_webhost.py\n").c_str(),
           1);
    setenv("FAKE_WEBHOST_LOG", (scratch / "ops").c_str(), 1);
    view = std::make_unique<WebHostView>(WebViewConfig{});
    view->addMessageChannel("page", [this](const std::string& json) { posts.push_back(json); });
    view->onPageProcessEnded = [this] { ++ended; };
    view->onNavigationPolicy = [this](const std::string& url, NavigationTarget) {
      navigations.push_back(url);
      return true;
    };
    view->onMediaPermission = [this](const MediaPermissionRequest& r, MediaPermissionAnswer a) {
      mediaAsked.push_back(r);
      a(MediaDecision::grant);
    };
    view->loadHTML("<p>", "http://127.0.0.1/");
    ASSERT_GT(view->hostProcess(), 0);
    host = view->hostProcess();
  }
  void TearDown() override {
    view.reset();
    unsetenv("BRIMLET_WEBHOST");
  }

  bool until(const std::function<bool()>& pred) { return queue.runUntil(pred, Seconds{60}); }
  std::optional<ScriptResult> eval(const std::string& script) {
    std::optional<ScriptResult> got;
    view->evaluate(script, [&](const ScriptResult& r) { got = r; });
    until([&] { return got.has_value(); });
    return got;
  }
  // The ops the host has read so far.
  std::vector<Json> ops() {
    std::vector<Json> out;
    std::ifstream in(scratch / "ops");
    for (std::string line; std::getline(in, line);) out.push_back(Json::parse(line));
    return out;
  }
  bool hostRead(const Json& op) {
    for (const auto& o : ops())
      if (o == op) return true;
    return false;
  }
  // The host has its say (a good answer): from now on its stalls count.
  void hostAnswers() {
    auto r = eval("hello");
    ASSERT_TRUE(r && r->ok) << "the stand-in host never answered";
  }

  ManualQueue queue;
  ScopedMainQueue scoped{queue};
  test::Scratch scratch;
  std::unique_ptr<WebHostView> view;
  pid_t host = 0;
  std::vector<std::string> posts;
  std::vector<std::string> navigations;
  std::vector<MediaPermissionRequest> mediaAsked;
  int ended = 0;
};

TEST_F(WebHostViewTest, AnAnswerToAScriptIsReadByTypeAndAMalformedOneIsAnError) {
  struct Case {
    const char* name;
    const char* answer;  // "{id}" stands for the script's number
    bool ok;
    const char* json;
  };
  const Case cases[] = {
      {"a good answer", R"({"ev":"eval","id":{id},"ok":true,"json":"[1,2]"})", true, "[1,2]"},
      {"ok is a string", R"({"ev":"eval","id":{id},"ok":"boom","json":"1"})", false, ""},
      {"ok is missing", R"({"ev":"eval","id":{id},"json":"1"})", false, ""},
      {"the value is a number, not JSON text", R"({"ev":"eval","id":{id},"ok":true,"json":1})", false, ""},
      {"the value is no JSON", R"({"ev":"eval","id":{id},"ok":true,"json":"{nope"})", false, ""},
      {"the error is an object", R"({"ev":"eval","id":{id},"ok":false,"error":{}})", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = eval(std::string("send:") + c.answer);
    ASSERT_TRUE(r.has_value()) << "no answer";
    EXPECT_EQ(r->ok, c.ok);
    EXPECT_EQ(r->json, c.json);
    if (!c.ok) EXPECT_FALSE(r->error.empty());
  }
  EXPECT_EQ(view->hostProcess(), host);
  EXPECT_EQ(ended, 0);
}

TEST_F(WebHostViewTest, MessagesThatAreNotWhatTheySayAreIgnoredAndTheNextOneArrives) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"no JSON", frame("{\"ev\":\"msg\",")},
      {"a JSON array", frame(R"(["msg","page","{}"])")},
      {"a post whose body is a number", frame(R"({"ev":"msg","name":"page","json":5})")},
      {"a post whose channel is a number", frame(R"({"ev":"msg","name":1,"json":"{}"})")},
      {"an answer whose number is a string", frame(R"({"ev":"eval","id":"1","ok":true,"json":"1"})")},
      {"an answer whose number is negative", frame(R"({"ev":"eval","id":-3,"ok":true,"json":"1"})")},
      {"an answer whose number is too large", frame(R"({"ev":"eval","id":4294967297,"ok":true,"json":"1"})")},
      {"a probe's answer whose origin is a list", frame(R"({"ev":"probe","id":1,"origin":[]})")},
      {"a failure whose reason is a number", frame(R"({"ev":"failed","error":3})")},
      {"an event of no known kind", frame(R"({"ev":"surprise"})")},
      {"a capture report whose state is a string", frame(R"({"ev":"capture","on":"yes"})")},
      {"a post over 1 MiB", frame(R"({"ev":"msg","name":"page","json":")" + std::string(2 << 20, 'x') + "\"}")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    posts.clear();
    view->evaluate("raw:" + hex(c.bytes + kGoodPost));
    ASSERT_TRUE(until([&] { return !posts.empty(); })) << "the good post never came";
    EXPECT_EQ(posts, std::vector<std::string>{R"({"type":"good"})"});
  }
  EXPECT_EQ(view->hostProcess(), host);
  EXPECT_EQ(ended, 0);
  EXPECT_FALSE(view->capturing());
}

TEST_F(WebHostViewTest, AMalformedQuestionOfTheHostIsAnsweredNo) {
  // The host waits for these answers: a malformed question gets one too.
  view->evaluate("raw:" + hex(frame(R"({"ev":"nav","id":77,"url":5,"window":false})") +
                              frame(R"({"ev":"nav","id":78,"url":"http://127.0.0.1/next","window":false})") +
                              frame(R"({"ev":"media","id":79,"origin":"http://127.0.0.1","main":"http://127.0.0.1","display":"yes","camera":false,"microphone":false})") +
                              frame(R"({"ev":"media","id":80,"origin":"http://127.0.0.1","main":"http://127.0.0.1","display":true,"camera":false,"microphone":false})")));
  ASSERT_TRUE(until([&] { return hostRead({{"op", "media"}, {"id", 80}, {"grant", true}}); }));
  EXPECT_TRUE(hostRead({{"op", "policy"}, {"id", 77}, {"go", false}}));
  EXPECT_TRUE(hostRead({{"op", "policy"}, {"id", 78}, {"go", true}}));
  EXPECT_TRUE(hostRead({{"op", "media"}, {"id", 79}, {"grant", false}}));
  EXPECT_EQ(navigations, std::vector<std::string>{"http://127.0.0.1/next"});
  ASSERT_EQ(mediaAsked.size(), 1u);
  EXPECT_EQ(mediaAsked[0].kinds, MediaKinds{.display = true});
}

TEST_F(WebHostViewTest, AHostThatStopsReadingIsEndedAsAPageThatBrokeAndNothingWaitsForIt) {
  hostAnswers();
  view->evaluate("stall");
  // More than its socket holds: the rest waits in the queue, and every call
  // returns at once.
  int answered = 0;
  for (int i = 0; i < 12; ++i) view->evaluate(std::string(1 << 20, ' '), [&](const ScriptResult& r) { answered += !r.ok; });
  ASSERT_TRUE(until([&] { return hostRead({{"op", "eval"}, {"id", 2}, {"script", "stall"}, {"answer", false}}); }));
  queue.advance(WebHostView::kStall / 2);
  EXPECT_EQ(ended, 0) << "ended before its time";
  // Found at the latest one check after it stopped.
  queue.advance(WebHostView::kStall * 2);
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(answered, 12) << "every script waiting for the host ends with an error";
  EXPECT_EQ(view->hostProcess(), 0);
  // It is gone for good (reaped), not left stopped.
  EXPECT_TRUE(until([&] { return kill(host, 0) != 0; }));
  // The next load runs a new host.
  view->loadHTML("<p>", "http://127.0.0.1/");
  EXPECT_GT(view->hostProcess(), 0);
  EXPECT_NE(view->hostProcess(), host);
}

TEST_F(WebHostViewTest, AHostThatLetsOurMessagesPileUpIsEndedWithoutWaiting) {
  hostAnswers();
  view->evaluate("stall");
  ASSERT_TRUE(until([&] { return hostRead({{"op", "eval"}, {"id", 2}, {"script", "stall"}, {"answer", false}}); }));
  for (int i = 0; i < 5; ++i) view->evaluate(std::string(15 << 20, ' '));
  queue.runPending();
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(view->hostProcess(), 0);
}

TEST_F(WebHostViewTest, AScriptOverTheLimitIsNotSentAndTheHostStays) {
  auto big = eval(std::string(WebHostView::kLargestOp + 1, ' '));
  ASSERT_TRUE(big.has_value());
  EXPECT_FALSE(big->ok);
  auto next = eval("after");
  ASSERT_TRUE(next.has_value());
  EXPECT_TRUE(next->ok);
  EXPECT_EQ(view->hostProcess(), host);
}

// Whether pid has exited (reaped, or a zombie nobody reaped yet).
bool exited(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// A host let go while the screen is captured is not trusted to end by
// itself (this one no longer reads): it is killed, and the capture is told
// ended once its process is gone, not before.
TEST_F(WebHostViewTest, AHostLetGoWhileItCapturesIsKilledAndTheCaptureEndsWithIt) {
  std::vector<bool> told;
  bool goneWhenTold = false;
  view->onCaptureChanged = [&](bool live) {
    told.push_back(live);
    if (!live) goneWhenTold = exited(host);
  };
  view->evaluate(R"(send:{"ev":"capture","on":true})");
  ASSERT_TRUE(until([&] { return view->capturing(); }));
  view->evaluate("stall");
  ASSERT_TRUE(until([&] { return hostRead({{"op", "eval"}, {"id", 2}, {"script", "stall"}, {"answer", false}}); }));
  view->unload();
  EXPECT_EQ(ended, 0) << "a page let go is no page that broke";
  ASSERT_TRUE(until([&] { return !view->capturing(); })) << "the capture never ended";
  EXPECT_EQ(told, (std::vector<bool>{true, false}));
  EXPECT_TRUE(goneWhenTold) << "told ended while the host ran";
}

// A host that draws into shared memory and breaks the frames' rules is
// ended as a page whose process ended; the next load runs a new one.
TEST_F(WebHostViewTest, AHostWhoseFramesBreakTheRulesIsEnded) {
  setenv("BRIMLET_WEBHOST_FRAMES", "1", 1);
  view = std::make_unique<WebHostView>(WebViewConfig{});
  unsetenv("BRIMLET_WEBHOST_FRAMES");
  view->onPageProcessEnded = [this] { ++ended; };
  ASSERT_NE(view->surface(), nullptr);
  view->loadHTML("<p>", "http://127.0.0.1/");
  const pid_t framing = view->hostProcess();
  ASSERT_GT(framing, 0);
  hostAnswers();
  EXPECT_EQ(ended, 0);
  // A message of half the wire's size.
  view->evaluate("frames:" + hex(std::string(32, '\x02')));
  ASSERT_TRUE(until([&] { return ended == 1; })) << "the host went on";
  EXPECT_EQ(view->hostProcess(), 0);
  EXPECT_TRUE(until([&] { return kill(framing, 0) != 0; })) << "the host outlived its failure";
  view->loadHTML("<p>", "http://127.0.0.1/");
  EXPECT_GT(view->hostProcess(), 0);
  EXPECT_NE(view->hostProcess(), framing);
}

// The host opens its window where ours can take it: on X11 when it has one
// of its own (embedded into ours), on no display when it draws into memory;
// in a Wayland session too, whose Qt would otherwise pick Wayland.
TEST_F(WebHostViewTest, TheHostsWindowIsOpenedWhereOursCanTakeItInAWaylandSession) {
  struct Case {
    const char* name;
    const char* frames;
    const char* platform;
  };
  const Case cases[] = {
      {"a window of its own", "0", "\"xcb\""},
      {"drawing into memory", "1", "\"offscreen\""},
  };
  const std::map<std::string, std::string> session = {
      {"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"QT_QPA_PLATFORM", "wayland"}};
  // The test's own environment back as it was, whatever fails.
  struct Restore {
    std::map<std::string, std::optional<std::string>> before;
    ~Restore() {
      for (const auto& [k, v] : before)
        if (v)
          setenv(k.c_str(), v->c_str(), 1);
        else
          unsetenv(k.c_str());
    }
  } restore;
  for (const auto& [k, v] : session) {
    const char* was = std::getenv(k.c_str());
    restore.before[k] = was ? std::optional<std::string>(was) : std::nullopt;
    setenv(k.c_str(), v.c_str(), 1);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setenv("BRIMLET_WEBHOST_FRAMES", c.frames, 1);
    view = std::make_unique<WebHostView>(WebViewConfig{});
    unsetenv("BRIMLET_WEBHOST_FRAMES");
    view->loadHTML("<p>", "http://127.0.0.1/");
    auto r = eval("env:QT_QPA_PLATFORM");
    ASSERT_TRUE(r && r->ok) << "the stand-in host never answered";
    EXPECT_EQ(r->json, c.platform);
  }
}

}  // namespace
}  // namespace brim
