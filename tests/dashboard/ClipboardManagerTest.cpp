/*
 * Runs the clipboard history over a fake pasteboard, in-memory defaults and a queue whose time
 * moves only when a test advances it. A copy changes the pasteboard, the next beat reads its
 * targets and then, unless they mark it as private, its text, and a queued addition updates the
 * items and the stored list. The main queue is installed before a manager is built, and copies
 * count from its start. The fake's read counters show what was looked at, which the history alone
 * can't tell.
 */
#include "dashboard/ClipboardManager.h"

#include "base/ManualQueue.h"
#include "base/UserDefaults.h"
#include "platform/Pasteboard.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/Json.h"

using namespace brim;

namespace {

using Texts = std::vector<std::string>;

struct MemoryDefaults : UserDefaults {
  MemoryDefaults() : UserDefaults("/nonexistent/brimlet-test-defaults") { setWritesToMemoryOnly(true); }
};

// Another program's copy: what it offers.
struct Copy {
  // A copy without text, such as a file list, has nullopt here, which differs from an empty
  // string.
  Texts targets;
  std::optional<std::string> text;
};
Copy plain(std::string t) { return {{"UTF8_STRING", "text/plain;charset=utf-8"}, std::move(t)}; }
// The marked copy still offers ordinary text, so the marker alone can be the reason for skipping
// it.
Copy marked(std::string marker, std::string t) { return {{"UTF8_STRING", std::move(marker)}, std::move(t)}; }

// The manager is declared last and so destroyed first, while the queue, the defaults and the
// pasteboard it uses still exist.
struct Fixture {
  ManualQueue queue;
  ScopedMainQueue scoped{queue};
  MemoryDefaults defaults;
  std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>();
  std::unique_ptr<ClipboardManager> manager;

  explicit Fixture(const std::optional<Texts>& stored = std::nullopt) {
    // The stored list has to be in place first, because the manager loads it in its constructor.
    if (stored) defaults.set(ClipboardManager::key, *stored);
    manager = std::make_unique<ClipboardManager>(pasteboard, defaults);
    manager->start();
  }
  // The copies land one after the other, then the poll runs once.
  void tick(const std::vector<Copy>& copies = {}) {
    for (const Copy& c : copies) pasteboard->copy(c.targets, c.text);
    queue.advance(ClipboardManager::kPollInterval);
  }
  // The placeholder tells a missing key from a stored empty list.
  Texts stored() const { return defaults.stringArray(ClipboardManager::key).value_or(Texts{"<none>"}); }
};

Texts numbered(int from, int to) {  // "t<to>" … "t<from>", newest first
  // Both ends are included: numbered(2, 21) gives 20 entries.
  Texts out;
  for (int i = to; i >= from; --i) out.push_back("t" + std::to_string(i));
  return out;
}

TEST(ClipboardManager, HistoryFollowsTheCopies) {
  struct Case {
    const char* name;
    // An empty inner list is a poll with nothing copied before it.
    std::vector<std::vector<Copy>> ticks;  // the copies before each poll
    Texts expected;
  };
  // The size limit is inclusive: 1 << 20 bytes is kept and 2 << 20 is skipped. Blank covers
  // Unicode spaces too, here a no-break space and an em space.
  std::vector<Case> cases = {
      {"one copy", {{plain("bonjour")}}, {"bonjour"}},
      {"same text twice", {{plain("a")}, {plain("a")}}, {"a"}},
      {"an older entry comes to the front", {{plain("a")}, {plain("b")}, {plain("a")}}, {"a", "b"}},
      {"two changes in one tick: the last only", {{plain("a"), plain("b")}}, {"b"}},
      {"concealed", {{marked(ClipboardManager::concealed, "secret")}, {}}, {}},
      {"transient", {{marked(ClipboardManager::transient, "secret")}, {}}, {}},
      {"password manager hint", {{marked("x-kde-passwordManagerHint", "hunter2")}, {}}, {}},
      {"a marked copy between two plain ones", {{plain("a")}, {marked("x-kde-passwordManagerHint", "pw")}, {plain("b")}},
       {"b", "a"}},
      {"spaces kept, a second entry", {{plain("  mot ")}, {plain("mot")}}, {"mot", "  mot "}},
      {"line breaks kept", {{plain("ligne 1\nligne 2\n")}}, {"ligne 1\nligne 2\n"}},
      {"blank texts ignored", {{plain(" \t\n\r ")}, {plain("")}, {plain("\u00a0\u2003")}}, {}},
      {"no text (files)", {{Copy{{"text/uri-list"}, std::nullopt}}}, {}},
      {"over 1 MiB skipped", {{plain(std::string(2 << 20, 'x'))}}, {}},
      {"exactly 1 MiB kept", {{plain(std::string(1 << 20, 'y'))}}, {std::string(1 << 20, 'y')}},
  };
  {
    Case c{"the 21st drops the oldest", {}, numbered(2, 21)};
    // Each text needs its own tick, since copies sharing one would leave just the last. After 21
    // ticks t1 has fallen off and t21 to t2 remain.
    for (int i = 1; i <= 21; ++i) c.ticks.push_back({plain("t" + std::to_string(i))});
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    for (const auto& copies : c.ticks) f.tick(copies);
    f.tick();  // nothing new: nothing changes
    EXPECT_EQ(*f.manager->items, c.expected);
    // A history that took nothing has written no key, so stored() would give its placeholder
    // instead of an empty list.
    if (!c.expected.empty()) {
      EXPECT_EQ(f.stored(), c.expected);
    }
    // Every change is read once, however it ends.
    EXPECT_LE(f.pasteboard->targetReads, int(c.ticks.size()));
  }
}

// A skipped change counts as seen: it is not read again at the next ticks.
TEST(ClipboardManager, SkippedCopiesAreNotReadAgain) {
  struct Case {
    const char* name;
    Copy copy;
    // Markers show in the targets, so the text stays unread. Size and blankness can be judged only
    // from the text, which costs one read.
    int textReads;
  };
  const Case cases[] = {
      {"concealed: its text never read", marked(ClipboardManager::concealed, "pw"), 0},
      {"password hint: its text never read", marked(ClipboardManager::passwordHint, "pw"), 0},
      {"2 MiB", plain(std::string(2 << 20, 'x')), 1},
      {"blank", plain("   "), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.tick({c.copy});
    f.tick();
    f.tick();
    EXPECT_EQ(f.pasteboard->targetReads, 1);
    EXPECT_EQ(f.pasteboard->textReads, c.textReads);
    EXPECT_TRUE(f.manager->items->empty());
  }
}

TEST(ClipboardManager, NothingIsReadWhileTheCountStays) {
  Fixture f;
  for (int i = 0; i < 10; ++i) f.tick();
  EXPECT_EQ(f.pasteboard->targetReads, 0);
  EXPECT_EQ(f.pasteboard->textReads, 0);
}

TEST(ClipboardManager, ContentFromBeforeTheStartIsNeverTaken) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  MemoryDefaults defaults;
  auto pasteboard = std::make_shared<FakePasteboard>();
  // One copy comes before construction and another before the start, so a count remembered at
  // construction alone would let the second one in.
  pasteboard->copyText("avant la construction");
  ClipboardManager m(pasteboard, defaults);
  pasteboard->copyText("avant le démarrage");
  m.start();
  queue.advance(Seconds(3));
  EXPECT_TRUE(m.items->empty());
  pasteboard->copyText("après");
  queue.advance(Seconds(0.6));
  EXPECT_EQ(*m.items, Texts{"après"});
}

// A copy within 0.6 s reaches the history at the next tick, not later.
TEST(ClipboardManager, ACopyArrivesAtTheNextTick) {
  Fixture f;
  f.queue.advance(Seconds(0.1));
  f.pasteboard->copyText("vite");
  // The checks fall at 0.59 s and 0.61 s, on either side of the tick at 0.6 s.
  f.queue.advance(Seconds(0.49));
  EXPECT_TRUE(f.manager->items->empty());
  f.queue.advance(Seconds(0.02));
  EXPECT_EQ(*f.manager->items, Texts{"vite"});
}

// Polling every 0.6 s from the start, a copy is taken at the first tick after
// it. Those ticks are kept, but while nothing changes nothing is armed at all.
TEST(ClipboardManager, CopiesAreTakenOnTheStartsBeatAndNothingWakesBetween) {
  Fixture f;
  f.queue.advance(Seconds(5));
  EXPECT_EQ(f.queue.pendingCount(), 0u) << "something armed while nothing was copied";
  EXPECT_FALSE(f.manager->polling());
  // Copy times (from the start) and the tick of the 0.6 s beat that takes them.
  const struct {
    // The tick is the next multiple of 0.6 after the copy: 5.05 lies between 4.8 and 5.4, so 5.4
    // takes it. A poll armed 0.6 s after the copy would come at 5.65 instead.
    double copied, taken;
  } cases[] = {{5.05, 5.4}, {5.5, 6.0}, {6.61, 7.2}, {7.21, 7.8}, {30.31, 30.6}, {95.99, 96.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.copied);
    const std::string text = "copie " + std::to_string(c.copied);
    f.queue.advanceTo(Seconds(c.copied));
    EXPECT_EQ(f.queue.pendingCount(), 0u);
    f.pasteboard->copyText(text);
    // The copy itself arms the poll; the queue hasn't run since.
    EXPECT_TRUE(f.manager->polling());
    // The 2 ms on either side of the tick leave room for floating-point rounding.
    f.queue.advanceTo(Seconds(c.taken - 0.002));
    EXPECT_NE(f.manager->items->empty() ? "" : f.manager->items->front(), text) << "taken before its tick";
    f.queue.advanceTo(Seconds(c.taken + 0.002));
    ASSERT_FALSE(f.manager->items->empty());
    EXPECT_EQ(f.manager->items->front(), text);
    EXPECT_FALSE(f.manager->polling()) << "still polling after the change was taken";
  }
  // Copies between two ticks arm one poll, which takes the last.
  f.queue.advanceTo(Seconds(100.25));
  // Both copies, at 100.25 and 100.5, fall between the beats at 100.2 and 100.8.
  f.pasteboard->copyText("un");
  f.queue.advanceTo(Seconds(100.5));
  f.pasteboard->copyText("deux");
  EXPECT_EQ(f.queue.pendingCount(), 1u);
  f.queue.advanceTo(Seconds(100.81));
  EXPECT_EQ(f.manager->items->front(), "deux");
  EXPECT_EQ(std::count(f.manager->items->begin(), f.manager->items->end(), "un"), 0);
  // Six cases and one shared poll make seven reads, so "un" cost none.
  EXPECT_EQ(f.pasteboard->targetReads, int(std::size(cases)) + 1);
}

// A reply that a newer copy overtook is dropped; the next tick takes the newer one.
TEST(ClipboardManager, RepliesOvertakenByANewerCopyAreDropped) {
  Fixture f;
  f.pasteboard->holdReplies = true;
  f.tick({plain("ancien")});
  f.pasteboard->copyText("nouveau");
  // The hold is lifted before the old reply is released, so that the reads of the next tick are
  // answered normally. Running the pending work doesn't move time, so that tick hasn't come yet.
  f.pasteboard->holdReplies = false;
  f.pasteboard->answer();
  f.queue.runPending();
  EXPECT_TRUE(f.manager->items->empty());
  f.tick();
  EXPECT_EQ(*f.manager->items, Texts{"nouveau"});
}

TEST(ClipboardManager, CopyPutsTheTextBackWithoutTakingItAgain) {
  Fixture f(Texts{"a", "b\nc", "d"});
  f.manager->copy("b\nc");
  // Only plain text, and the history moves in a later turn.
  ASSERT_EQ(f.pasteboard->written.size(), 1u);
  EXPECT_EQ(f.pasteboard->written[0], (PasteboardItem{Pasteboard::kText, "b\nc"}));
  EXPECT_EQ(f.pasteboard->clears, 1);
  EXPECT_EQ(*f.manager->items, (Texts{"a", "b\nc", "d"}));
  f.queue.runPending();
  EXPECT_EQ(*f.manager->items, (Texts{"b\nc", "a", "d"}));
  f.tick();
  f.tick();
  // Two ticks pass without a read: the manager's own write isn't taken for a new copy.
  EXPECT_EQ(f.pasteboard->targetReads, 0);
  EXPECT_EQ(*f.manager->items, (Texts{"b\nc", "a", "d"}));
  EXPECT_EQ(f.stored(), (Texts{"b\nc", "a", "d"}));
}

TEST(ClipboardManager, AStoredListIsShownAsStoredUntilTheNextAddition) {
  Texts stored = numbered(1, 23);           // t23 … t1
  // The list becomes t23, t22, t21, t5, t20 and so on, with the original t5 still further down.
  stored.insert(stored.begin() + 3, "t5");  // duplicates
  stored.push_back("t23");
  ASSERT_EQ(stored.size(), 25u);
  Fixture f(stored);
  EXPECT_EQ(*f.manager->items, stored);
  // Both t5 entries go, leaving 23, and the new one in front makes 24. The cut to 20 drops t3, t2,
  // t1 and the trailing t23, while the t23 near the front stays.
  f.tick({plain("t5")});
  // Only the copies of the added text go; then the list is cut to 20.
  Texts expected = {"t5", "t23", "t22", "t21", "t20", "t19", "t18", "t17", "t16", "t15",
                    "t14", "t13", "t12", "t11", "t10", "t9", "t8", "t7", "t6", "t4"};
  EXPECT_EQ(*f.manager->items, expected);
  EXPECT_EQ(f.stored(), expected);
}

TEST(ClipboardManager, MalformedStoredHistoryGivesAnEmptyOne) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  MemoryDefaults defaults;
  defaults.set(ClipboardManager::key, nlohmann::json{{"pas", "une liste"}});
  // The list is loaded on construction, so these managers need neither a start nor a pasteboard.
  ClipboardManager m(nullptr, defaults);
  EXPECT_TRUE(m.items->empty());
  // One element that isn't a string rejects the whole list, including the valid "a".
  defaults.set(ClipboardManager::key, nlohmann::json::array({"a", 3}));
  ClipboardManager m2(nullptr, defaults);
  EXPECT_TRUE(m2.items->empty());
}

TEST(ClipboardManager, RemoveAndClear) {
  Fixture f(Texts{"a", "b", "a", "c"});
  // Removal goes by text, so both "a" entries disappear.
  f.manager->remove("a");
  EXPECT_EQ(*f.manager->items, (Texts{"b", "c"}));
  EXPECT_EQ(f.stored(), (Texts{"b", "c"}));
  f.manager->clear();
  EXPECT_TRUE(f.manager->items->empty());
  // Clearing removes the key itself instead of storing an empty list.
  EXPECT_FALSE(f.defaults.contains(ClipboardManager::key));
}

// Nothing runs for a manager that is gone: ticks, replies, queued additions.
TEST(ClipboardManager, NothingRunsAfterTheManagerIsGone) {
  Fixture f;
  f.pasteboard->holdReplies = true;
  f.tick({plain("a")});
  f.manager->copy("b");
  // At this point a reply for "a" is held back and the move of "b" is still queued. Both outlive
  // the manager, and the 2 s below also pass three beats.
  f.manager.reset();
  f.pasteboard->answer();
  f.queue.advance(Seconds(2));
  // The fixture began without a stored list, so a key here could only come from work that ran
  // late.
  EXPECT_FALSE(f.defaults.contains(ClipboardManager::key));
}

}  // namespace
