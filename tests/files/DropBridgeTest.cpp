#include "files/DropBridge.h"

#include "base/ManualQueue.h"

#include <gtest/gtest.h>

namespace brim {
namespace {

using Kind = DropBridge::Phase::Kind;

TEST(DropBridge, LoadsItsHiddenPageAndBecomesIdleOnReady) {
  ManualQueue queue;
  ScopedMainQueue scope{queue};
  FakeWebViewFactory views;
  DropBridge bridge(views, "https://drop.example.org");
  FakeWebView& page = *views.made.at(0);
  EXPECT_EQ(page.loads, (std::vector<std::string>{"https://drop.example.org/brimlet-bridge.html"}));
  EXPECT_TRUE(page.config.mediaPlaysWithoutUserAction);
  EXPECT_FALSE(page.config.mediaCapture);
  EXPECT_EQ(bridge.phase->kind, Kind::loading);
  EXPECT_FALSE(page.post("veyCast", R"({"type":"ready"})"));  // its own channel only
  EXPECT_TRUE(page.post("vey", R"({"type":"ready"})"));
  queue.runPending();
  EXPECT_EQ(bridge.phase->kind, Kind::idle);
}

TEST(DropBridge, PhasesCompareTheirPayloads) {
  using P = DropBridge::Phase;
  EXPECT_EQ(P::transferring(0.5), P::transferring(0.5));
  EXPECT_NE(P::transferring(0.5), P::transferring(0.25));
  EXPECT_EQ(P::done("Reçu ✓"), P::done("Reçu ✓"));
  EXPECT_NE(P::done("Reçu ✓"), P::done("Envoyé ✓"));
  EXPECT_EQ(P::of(Kind::idle), P::of(Kind::idle));
  EXPECT_NE(P::of(Kind::idle), P::of(Kind::waiting));
}

TEST(WebPageBridge, QuotesArgumentsAsScriptStrings) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", R"("")"},
      {R"(a"b\c/d)", R"("a\"b\\c\/d")"},
      {"Zoé 🎉", "\"Zoé 🎉\""},
      {"</script>", R"("\u003c\/script>")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(WebPageBridge::js(c.in), c.out);
  }
}

}  // namespace
}  // namespace brim
