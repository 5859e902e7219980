/*
 * Checks the drop panel's text and code rules on their own, then the panel together with a shelf,
 * a bridge and a fake web page. The later tests set the shelf's selection, let the panel act, and
 * read the result from the panel's fields or from the scripts that reached the page. Messages
 * posted by the page take effect once the manual queue is run.
 */
#include "files/view/DropPanel.h"

#include "base/ManualQueue.h"
#include "base/UserDefaults.h"
#include "base/WorkQueue.h"
#include "support/Scratch.h"

#include <gtest/gtest.h>

#include <set>

namespace brim {
namespace {

using Kind = DropBridge::Phase::Kind;
using Phase = DropBridge::Phase;

TEST(DropPanel, TypedCodesAreNormalised) {
  struct Case {
    std::string typed, entry;
  };
  const std::vector<Case> cases{
      {"ab-12 cd", "AB12CD"},
      {"a", "A"},
      {"ab-", "AB"},
      {"abc-def-ghi", "ABCDEF"},
      {"AB12CDE", "AB12CD"},  // a seventh key falls off
      {"straße", "STRASS"},    // ß becomes two letters
      {"éàü12", "ÉÀÜ12"},
      {"e\u0301t\u00e9", "ÉTÉ"},  // a decomposed accent stays with its letter
      {"αβγ٣", "ΑΒΓ٣"},
      {"!?@ €", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(DropPanel::normalizedEntry(c.typed), c.entry);
  }
}

TEST(DropPanel, GeneratedCodesAreSixCharactersOfTheAlphabetAllDrawn) {
  std::set<char> seen;
  // 2000 codes of 6 characters make 12000 draws, about 333 for each of the 36 characters, so an
  // even draw leaving one out is practically impossible.
  for (int i = 0; i < 2000; ++i) {
    auto code = DropPanel::gen();
    ASSERT_EQ(code.size(), 6u);
    for (char c : code) {
      ASSERT_NE(std::string(DropPanel::kAlphabet).find(c), std::string::npos) << code;
      seen.insert(c);
    }
  }
  EXPECT_EQ(seen.size(), 36u);
}

// The order of the members matters: the queue and its scope come first, so they are in place
// before the shelf and the bridge are built and outlast them.
struct PanelFixture : ::testing::Test {
  ManualQueue queue;
  ScopedMainQueue scope{queue};
  test::Scratch scratch;
  UserDefaults store{scratch / "config"};
  FileShelf shelf{store};
  FakeWebViewFactory views;
  DropBridge bridge{views, "https://drop.example.org"};
  std::string a = "file://" + scratch.write("a.txt", "a");
  std::string b = "file://" + scratch.write("b.txt", "b");
  void SetUp() override { WorkQueue::setInlineForTests(true); }
  void TearDown() override { WorkQueue::setInlineForTests(false); }
};

TEST_F(PanelFixture, SyncSendWithdrawsASendOnItsRules) {
  struct Case {
    std::string name;
    std::vector<std::string> items;
    std::optional<std::string> selected;
    Phase phase;
    bool withdrawn;
  };
  // A waiting send is tied to the selection and goes as soon as its file is no longer the selected
  // one. Once bytes move, only the file leaving the shelf withdraws it. A failed send goes when
  // another file is selected.
  const std::vector<Case> cases{
      {"waiting, another file selected", {a, b}, b, Phase::of(Kind::waiting), true},
      {"waiting, nothing selected", {a, b}, std::nullopt, Phase::of(Kind::waiting), true},
      {"waiting, its file still selected", {a, b}, a, Phase::of(Kind::waiting), false},
      {"moving bytes, another file selected", {a, b}, b, Phase::transferring(0.4), false},
      {"moving bytes, its file gone", {b}, b, Phase::transferring(0.4), true},
      {"done, its file still selected", {a}, a, Phase::done("Envoyé ✓"), false},
      {"failed, another selected", {a, b}, b, Phase::of(Kind::failed), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shelf.clear();
    shelf.add(c.items);
    // Set after add, which can select a file by itself, as the click test below relies on.
    shelf.selected = c.selected;
    DropPanel panel{.code = "AB12CD", .entry = "", .dropActive = false, .sendingURL = a};
    EXPECT_EQ(panel.syncSend(shelf, c.phase), c.withdrawn);
    EXPECT_EQ(panel.code.empty(), c.withdrawn);
    EXPECT_EQ(panel.sendingURL.has_value(), !c.withdrawn);
  }
  DropPanel none;
  EXPECT_FALSE(none.syncSend(shelf, Phase::of(Kind::idle)));  // no send: nothing to withdraw
}

TEST_F(PanelFixture, AClickSendsTheSelectedFileOnceAndTypingAsksForCompleteCodes) {
  bridge.start();  // the drop tab has been opened
  // Without this message the bridge has no page that is ready to take scripts.
  static_cast<FakeWebView&>(bridge.webView()).post("vey", R"({"type":"ready"})");
  queue.runPending();
  auto& page = static_cast<FakeWebView&>(bridge.webView());
  DropPanel panel;
  panel.sendAction(shelf, bridge);  // nothing selected
  EXPECT_TRUE(panel.code.empty());
  shelf.add({a});
  panel.sendAction(shelf, bridge);
  const std::string code = panel.code;
  EXPECT_EQ(code.size(), 6u);
  panel.sendAction(shelf, bridge);  // a code shown: nothing new
  queue.runPending();
  EXPECT_EQ(panel.code, code);
  ASSERT_EQ(page.scripts().size(), 1u);
  EXPECT_NE(page.scripts()[0].find(",\"" + code + "\")"), std::string::npos);

  DropPanel typing;
  // Only the last two texts give six characters: "ab-12 c" is still AB12C, "ab-12 cd" becomes
  // AB12CD, and the X of the last one is cut off, which leaves AB12CD again.
  for (const char* text : {"a", "ab", "ab-", "ab-1", "ab-12", "ab-12 ", "ab-12 c", "ab-12 cd", "AB12CDX"})
    typing.entryChanged(text, bridge);
  EXPECT_EQ(typing.entry, "AB12CD");
  auto scripts = page.scripts();
  EXPECT_EQ(std::count(scripts.begin(), scripts.end(), R"(veyBridge.receive("AB12CD"))"), 2);  // the 7th key asks again
  typing.entryChanged("AB12C", bridge);
  EXPECT_EQ(page.scripts().size(), scripts.size());  // five ask nothing
}

}  // namespace
}  // namespace brim
