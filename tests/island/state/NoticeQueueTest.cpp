/*
 * Drives the notice queue and watches its outlets: the list of entries, the banner flags and view
 * on the island, and what the fake workspace was asked to open or play. A push enters the list or
 * merges into an entry there, then may raise a banner, which one delay lowers and a second one
 * finishes. The delays and the merge window follow the fixture's virtual clock, so the order of
 * pushes and advances is part of each case. Opening, dismissing and clearing act back on the list,
 * the banner or both.
 */
#include "StateFixture.h"

#include "base/Format.h"

using namespace brim;
using Source = VeyNotif::Source;

namespace {

using NoticeQueueTest = brim::test::StateFixture;

// The ninety seconds run from the latest repeat, not from the first notice: the third comes 110 s
// after the first but only 80 s after the second, and still merges.
TEST_F(NoticeQueueTest, RepeatsWithinNinetySecondsMergeIntoTheFirstEntry) {
  notices.push(notice(Source::messages, "Alice", "one"));
  advance(30);
  notices.push(notice(Source::messages, "Alice", "two"));
  ASSERT_EQ(notices.notifications->size(), 1u);
  EXPECT_EQ(notices.notifications->front().count, 2);
  advance(80);
  auto third = notice(Source::messages, "Alice", "three");
  notices.push(third);
  ASSERT_EQ(notices.notifications->size(), 1u);
  const auto& first = notices.notifications->front();
  // The merged entry takes over the newest notice's id, body and date; only the count tells of the
  // earlier ones.
  EXPECT_EQ(first.count, 3);
  EXPECT_EQ(first.id, third.id);
  EXPECT_EQ(first.body, "three");
  EXPECT_EQ(first.date, third.date);
}

TEST_F(NoticeQueueTest, WhenRepeatsDoNotMerge) {
  struct Case {
    const char* name;
    Source a, b;
    const char* titleB;
    double gap;
  };
  // Each case breaks one condition and keeps the others: the gap, the source or the title. Disk
  // notices stay apart even when all three would allow a merge.
  const Case cases[] = {
      {"95 s apart", Source::messages, Source::messages, "Alice", 95},
      {"disks never merge", Source::disk, Source::disk, "Alice", 1},
      {"other source", Source::messages, Source::mail, "Alice", 1},
      {"other title", Source::messages, Source::messages, "Bob", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from an empty list keeps one case's entries from merging with the next one's or
    // adding to its size.
    notices.clearNotifications();
    notices.push(notice(c.a, "Alice"));
    advance(c.gap);
    notices.push(notice(c.b, c.titleB));
    ASSERT_EQ(notices.notifications->size(), 2u);
    // The newest entry comes first, so index 0 is the second push, with a count of its own.
    EXPECT_EQ(notices.notifications->at(0).count, 1);
    EXPECT_EQ(notices.notifications->at(0).title, c.titleB);
  }
}

TEST_F(NoticeQueueTest, ListKeepsTheTwelveNewest) {
  // Distinct titles keep the thirteen notices from merging. The thirteenth pushes out the oldest,
  // n0, which leaves n1 at the back.
  for (int i = 0; i < 13; ++i) notices.push(notice(Source::ai, "n" + std::to_string(i)));
  ASSERT_EQ(notices.notifications->size(), 12u);
  EXPECT_EQ(notices.notifications->front().title, "n12");
  EXPECT_EQ(notices.notifications->back().title, "n1");
  notices.push(notice(Source::ai, "n12"));  // a merge keeps the length
  EXPECT_EQ(notices.notifications->size(), 12u);
  EXPECT_EQ(notices.notifications->front().count, 2);
}

TEST_F(NoticeQueueTest, BannerDurationsAndTheExitFlag) {
  struct Case {
    const char* name;
    std::function<void(NoticeQueue&)> raise;
    double seconds;
  };
  const Case cases[] = {
      {"program notice", [](NoticeQueue& m) { m.pushNotif("fini"); }, 4.5},
      {"messages", [](NoticeQueue& m) { m.push(VeyNotif(Source::messages, "Alice", "salut")); }, 6.0},
      {"disk", [](NoticeQueue& m) { m.push(VeyNotif(Source::disk, "Clé", "x", std::nullopt, 1, DiskKind::usbStick)); },
       6.0},
      {"poke", [](NoticeQueue& m) { m.pokeParlorin("Zoé"); }, 4.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    advance(10);  // let any earlier banner leave
    const double t0 = queue.now().count();
    // Times are set from t0 instead of being added up, so the checks sit right on either side of a
    // limit. For the poke they fall at 3.999, 4.0, 4.449 and 4.45 s: banner up, banner leaving,
    // still leaving, gone.
    auto at = [&](double t) { queue.advanceTo(Seconds(t0 + t)); };
    c.raise(notices);
    EXPECT_TRUE(*island.showNotifBanner);
    EXPECT_EQ(*island.view, AppView::notification);
    at(c.seconds - 0.001);
    EXPECT_TRUE(*island.showNotifBanner);
    at(c.seconds);
    EXPECT_FALSE(*island.showNotifBanner);
    EXPECT_TRUE(*island.bannerLeaving);
    at(c.seconds + 0.449);
    EXPECT_TRUE(*island.bannerLeaving);
    at(c.seconds + 0.45);
    EXPECT_FALSE(*island.bannerLeaving);
    island.view = AppView::home;  // what the next tick does
  }
}

TEST_F(NoticeQueueTest, ANewRaiseRestartsTheBannerAndCancelsTheExit) {
  notices.pushNotif("a");
  advance(3);
  // The first banner alone would end at 4.5 s. Mail gets its own 6 s from this push, so the banner
  // now ends at 9 s.
  notices.push(notice(Source::mail, "Bob"));
  advance(5.9);
  EXPECT_TRUE(*island.showNotifBanner);  // 8.9 s after the first, 5.9 after the second
  advance(0.1);
  EXPECT_FALSE(*island.showNotifBanner);
  advance(0.2);
  EXPECT_TRUE(*island.bannerLeaving);
  // The exit is 0.2 s into its 0.45 s, so its timer has 0.25 s left. The 0.3 s advance below goes
  // past that moment while the new banner still has most of its 4.5 s.
  notices.pushNotif("c");
  EXPECT_FALSE(*island.bannerLeaving);
  advance(0.3);  // the cancelled exit timer must not fire
  EXPECT_FALSE(*island.bannerLeaving);
  EXPECT_TRUE(*island.showNotifBanner);
}

TEST_F(NoticeQueueTest, FrontmostApplicationAndExpandedIslandSuppressTheBanner) {
  workspace.frontmost = "COM.apple.mobilesms";  // compared in lower case
  // Having the sender in front holds back the banner only: the entry is still listed, the latest
  // text is still set and the view stays where it was.
  notices.push(notice(Source::messages, "Alice", "salut"));
  EXPECT_EQ(notices.notifications->size(), 1u);
  EXPECT_EQ(*notices.notification, std::optional<std::string>("salut"));
  EXPECT_FALSE(*island.showNotifBanner);
  EXPECT_EQ(*island.view, AppView::home);

  notices.push(notice(Source::mail, "Bob"));  // Mail is not in front
  EXPECT_TRUE(*island.showNotifBanner);
  notices.clearNotifications();
  island.view = AppView::home;

  notices.pokeParlorin("x");  // pokes ignore the front application
  workspace.frontmost = "fr.dravo.Parlorin";
  notices.pokeParlorin("y");
  EXPECT_TRUE(*island.showNotifBanner);
  EXPECT_EQ(workspace.sounds, (std::vector<std::string>{"Ping", "Ping"}));

  // No time passes in this test, so the last poke's banner is still up here. The check for false
  // below needs that banner taken down as well as the new one held back.
  notices.clearNotifications();
  island.expanded = true;
  island.view = AppView::home;
  notices.pushNotif("z");
  EXPECT_FALSE(*island.showNotifBanner);
  EXPECT_EQ(notices.notifications->size(), 1u);
}

TEST_F(NoticeQueueTest, UnreadCountSequence) {
  notices.setParlorin(3);
  notices.setParlorin(5);
  ASSERT_EQ(notices.notifications->size(), 1u);
  // A copy, because the calls below change the list and the old id and date are compared later.
  auto entry = notices.notifications->front();
  EXPECT_EQ(entry.source, Source::parlorin);
  EXPECT_EQ(entry.title, "Parlorin");
  EXPECT_EQ(entry.body, "5 nouveaux messages");
  EXPECT_TRUE(*island.showNotifBanner);

  notices.push(notice(Source::ai, "autre"));  // the parlorin entry is no longer first
  advance(1);
  // A falling count rewrites the entry where it stands: it stays second and keeps its date but
  // gets a new id, and the latest text is still that of the other notice.
  notices.setParlorin(2);
  ASSERT_EQ(notices.notifications->size(), 2u);
  const auto& kept = notices.notifications->at(1);
  EXPECT_EQ(kept.body, "2 nouveaux messages");
  EXPECT_EQ(kept.date, entry.date);
  EXPECT_NE(kept.id, entry.id);
  EXPECT_EQ(*notices.notification, std::optional<std::string>("b"));  // untouched

  notices.setParlorin(0);
  EXPECT_EQ(notices.notifications->size(), 1u);
  EXPECT_EQ(notices.notifications->front().title, "autre");
}

TEST_F(NoticeQueueTest, UnreadCountOfOneAndTheBannerItRaised) {
  notices.setParlorin(1);
  EXPECT_EQ(notices.notifications->front().body, "1 nouveau message");
  // Reporting the same count again must leave the list equal to this copy, so repeated reports add
  // no entries.
  auto before = *notices.notifications;
  notices.setParlorin(1);
  EXPECT_EQ(*notices.notifications, before);
  // A count of zero removes the entry and also lowers the banner that the count had raised.
  notices.setParlorin(0);
  EXPECT_FALSE(*island.showNotifBanner);
  EXPECT_TRUE(notices.notifications->empty());
}

// The badge shows the whole unread count once it exceeds the seen count, not the difference: with
// 3 seen and 4 unread it is 4. Dismissing the entry or clearing the list marks the current count
// as seen. A count that falls below the seen one pulls it down, here from 5 to 3; had it stayed at
// 5, the later 4 would show no badge.
TEST_F(NoticeQueueTest, SeenCountAndBadge) {
  notices.setParlorin(5);
  EXPECT_EQ(island.parlorinBadge(), 5);
  notices.dismiss(notices.notifications->front());
  EXPECT_EQ(*island.parlorinSeen, 5);
  EXPECT_EQ(island.parlorinBadge(), 0);
  notices.setParlorin(3);
  EXPECT_EQ(*island.parlorinSeen, 3);
  notices.setParlorin(4);
  EXPECT_EQ(island.parlorinBadge(), 4);
  // Dismissing a notice from another source leaves the seen count alone.
  notices.dismiss(notice(Source::ai, "other"));
  EXPECT_EQ(*island.parlorinSeen, 3);
  notices.clearNotifications();
  EXPECT_EQ(*island.parlorinSeen, 4);
}

TEST_F(NoticeQueueTest, PokeNameIsTrimmedAndCutAtFortyCharacters) {
  // "é" as e + combining acute, and a family emoji: one character each.
  std::string combining = "e\xCC\x81";
  // Three emoji held together by zero-width joiners, 18 bytes in UTF-8. A cut by bytes or code
  // points would split them.
  std::string family = "👨‍👩‍👧";
  std::string longName;
  for (int i = 0; i < 30; ++i) longName += combining;
  for (int i = 0; i < 30; ++i) longName += family;
  struct Case {
    const char* name;
    std::string from;
    std::string body;
  };
  // The expected name is the first 40 of the 60 characters: all 30 accented letters, then 10
  // families.
  std::string cut;
  for (int i = 0; i < 30; ++i) cut += combining;
  for (int i = 0; i < 10; ++i) cut += family;
  // A name with nothing left after trimming falls back to "Quelqu'un". Trimming also covers the
  // non-breaking space, which takes two bytes in UTF-8.
  const Case cases[] = {
      {"spaces and line breaks", " \n Zoé\t\n", "Zoé te poke 👋"},
      {"empty", "", "Quelqu'un te poke 👋"},
      {"only spaces", "   \n", "Quelqu'un te poke 👋"},
      {"non-breaking spaces", "\xC2\xA0Zoé\xC2\xA0", "Zoé te poke 👋"},
      {"sixty characters", longName, cut + " te poke 👋"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    notices.pokeParlorin(c.from);
    ASSERT_EQ(notices.notifications->front().body, c.body);
    EXPECT_EQ(notices.notifications->front().title, "Poke");
  }
  EXPECT_EQ(notices.notifications->size(), 1u);  // each poke replaced the last
  EXPECT_EQ(graphemeCount(cut), 40u);
}

TEST_F(NoticeQueueTest, DismissLowersTheBannerOnlyForTheShownNotice) {
  notices.push(notice(Source::messages, "A"));
  notices.push(notice(Source::mail, "B"));
  // Copies, since dismissing shifts the list. The newest entry, at index 0, is the one the banner
  // shows.
  auto shown = notices.notifications->at(0);
  auto older = notices.notifications->at(1);
  notices.dismiss(older);
  EXPECT_TRUE(*island.showNotifBanner);
  notices.dismiss(shown);
  EXPECT_FALSE(*island.showNotifBanner);
  EXPECT_TRUE(notices.notifications->empty());
}

// A URL is enough, and no application is opened besides it. Opening lowers the banner but keeps
// the entry in the list; when nothing could be opened, the banner stays up.
TEST_F(NoticeQueueTest, OpenPrefersTheURLThenTheApplication) {
  auto withURL = notice(Source::messages, "A");
  withURL.url = "https://example.org/x";
  notices.push(withURL);
  notices.open(withURL);
  EXPECT_EQ(workspace.openedURLs, (std::vector<std::string>{"https://example.org/x"}));
  EXPECT_TRUE(workspace.openedApps.empty());
  EXPECT_FALSE(*island.showNotifBanner);
  EXPECT_EQ(notices.notifications->size(), 1u);

  advance(1);
  notices.push(notice(Source::mail, "B"));
  notices.open(notices.notifications->front());  // Mail not installed: nothing
  EXPECT_TRUE(*island.showNotifBanner);
  workspace.installed = {"com.apple.mail"};
  notices.open(notices.notifications->front());
  EXPECT_EQ(workspace.openedApps, (std::vector<std::string>{"com.apple.mail"}));
  EXPECT_FALSE(*island.showNotifBanner);

  notices.open(notice(Source::ai, "C"));  // no URL, no application
  EXPECT_EQ(workspace.openedURLs.size(), 1u);
}

// A notice that names the application that sent it opens that application,
// and any of its kind only when that one cannot be opened.
TEST_F(NoticeQueueTest, OpenTheSendingApplicationBeforeAnyOfItsKind) {
  struct Case {
    const char* name;
    std::vector<std::string> installed;
    std::vector<std::string> opened;
  };
  const Case cases[] = {
      {"both installed", {"org.telegram.desktop", "com.apple.MobileSMS"}, {"org.telegram.desktop"}},
      {"the sender gone", {"com.apple.MobileSMS"}, {"com.apple.MobileSMS"}},
      {"none installed", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    workspace.installed = c.installed;
    workspace.openedApps.clear();
    // The case name serves as the title, so the entries differ and do not merge. The 100 s at the
    // end of the loop outlast the banner and its exit.
    auto n = notice(Source::messages, c.name);
    n.app = DesktopApp{"org.telegram.desktop", "Telegram"};
    notices.push(n);
    notices.open(n);
    EXPECT_EQ(workspace.openedApps, c.opened);
    EXPECT_EQ(*island.showNotifBanner, c.opened.empty());
    advance(100);
  }
}

TEST_F(NoticeQueueTest, NoticeOnThePermissionPageIsListedWithoutBanner) {
  // This page holds back the banner without the island being expanded. It does so for pokes too,
  // which otherwise get past the check on the front application.
  island.view = AppView::onboarding;
  notices.push(notice(Source::messages, "A"));
  notices.pokeParlorin("Zoé");
  EXPECT_EQ(notices.notifications->size(), 2u);
  EXPECT_FALSE(*island.showNotifBanner);
  EXPECT_EQ(*island.view, AppView::onboarding);
}

}  // namespace
