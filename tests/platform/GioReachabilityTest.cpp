#include "platform/GioReachability.h"

#include "base/ManualQueue.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <optional>

namespace brim {
namespace {

std::optional<bool> ask(ManualQueue& queue, GioReachability& r, const std::string& url) {
  std::optional<bool> answer;
  r.check(url, [&](bool reachable) { answer = reachable; });
  queue.runUntil([&] { return answer.has_value(); });
  return answer;
}

// The loopback is always there; a name under .invalid never resolves. A
// proxy that would carry the request answers for the name.
TEST(GioReachability, AnswersByNameRouteAndProxy) {
  ManualQueue queue;
  ScopedMainQueue scope{queue};
  GObjectPtr<GProxyResolver> direct(g_simple_proxy_resolver_new(nullptr, nullptr));
  GObjectPtr<GProxyResolver> proxied(g_simple_proxy_resolver_new("http://127.0.0.1:3128", nullptr));
  struct Case {
    GProxyResolver* proxies;
    const char* url;
    bool reachable;
  };
  const Case cases[] = {
      {direct.get(), "http://127.0.0.1:9/brimlet-bridge.html", true},
      {direct.get(), "http://localhost:9/", true},
      {direct.get(), "https://drop.brimlet-test.invalid/brimlet-bridge.html", false},
      {direct.get(), "https://brimlet-test.invalid", false},
      {proxied.get(), "https://drop.brimlet-test.invalid/brimlet-bridge.html", true},
      {direct.get(), "not a url", true},  // nothing to tell: the load decides
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    GioReachability r(c.proxies);
    EXPECT_EQ(ask(queue, r, c.url), c.reachable);
  }
}

TEST(GioReachability, NoAnswerOnceGone) {
  ManualQueue queue;
  ScopedMainQueue scope{queue};
  GObjectPtr<GProxyResolver> direct(g_simple_proxy_resolver_new(nullptr, nullptr));
  int answers = 0;
  {
    GioReachability r(direct.get());
    r.check("http://127.0.0.1:9/", [&](bool) { ++answers; });
  }
  // A check made after, by another, answers: the first's would have come before it.
  GioReachability later(direct.get());
  EXPECT_EQ(ask(queue, later, "http://127.0.0.1:9/"), true);
  EXPECT_EQ(answers, 0);
}

}  // namespace
}  // namespace brim
