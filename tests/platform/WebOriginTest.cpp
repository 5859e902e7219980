/*
 * Checks how URLs become origins: WebOrigin::of parses a string into an optional origin, which the
 * tests then compare, find empty or turn back into text.
 */
#include "platform/WebView.h"

#include <gtest/gtest.h>

using namespace brim;

TEST(WebOrigin, ComparesSchemeHostAndEffectivePort) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // Path, query and fragment play no part, and a missing port counts as the scheme's default: 443
  // for https, so the second pair matches despite the host's capitals.
  const Case cases[] = {
      {"https://drop.example.org/brimlet-bridge.html", "https://drop.example.org", true},
      {"https://drop.example.org:443/x", "https://DROP.example.org/y?z", true},
      {"http://127.0.0.1:8080/a", "http://127.0.0.1:8080/b#c", true},
      {"http://127.0.0.1:8080/a", "http://127.0.0.1:8081/a", false},
      {"http://example.org/", "https://example.org/", false},
      {"https://example.org/", "https://www.example.org/", false},
      {"http://example.org/", "http://example.org:80", true},
      {"http://[::1]:9000/", "http://[::1]:9000/x", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    auto a = WebOrigin::of(c.a), b = WebOrigin::of(c.b);
    // Stops before the dereferences below, which need both origins present.
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a == *b, c.same);
  }
}

TEST(WebOrigin, OpaqueAndBrokenURLsHaveNoOrigin) {
  // The last has a web scheme but no host, so it fails too.
  for (const char* u : {"", "null", "about:blank", "data:text/html,hi", "file:///tmp/a.html", "not a url", "https://"}) {
    SCOPED_TRACE(u);
    EXPECT_EQ(WebOrigin::of(u), std::nullopt);
  }
}

TEST(WebOrigin, WritesItselfAsTheBrowserDoes) {
  EXPECT_EQ(WebOrigin::of("HTTPS://Example.org:443/a")->toString(), "https://example.org");
  EXPECT_EQ(WebOrigin::of("http://127.0.0.1:8080/a")->toString(), "http://127.0.0.1:8080");
  EXPECT_EQ(WebOrigin::of("http://[::1]:9000/")->toString(), "http://[::1]:9000");
}
