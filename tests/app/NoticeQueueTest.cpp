/*
 * Feeds notices, pokes and unread counts to the app model and checks the list, the banner and the
 * current view that result. A new notice goes to the front of the list or merges with an earlier
 * one, and raises the banner unless the front application, the open island or the permission page
 * holds it back. The unread count has a single entry of its own, next to a seen count that governs
 * the badge. Time moves only when a test advances the queue, so durations can be checked to the
 * millisecond.
 */
#include "AppFixture.h"

#include "base/Format.h"

using namespace brim;
using brim::test::AppFixture;
using Source = VeyNotif::Source;

using NoticeQueue = AppFixture;

TEST_F(NoticeQueue, RepeatsWithinNinetySecondsMergeIntoTheFirstEntry) {
  model->push(notice(Source::messages, "Alice", "one"));
  advance(30);
  model->push(notice(Source::messages, "Alice", "two"));
  ASSERT_EQ(model->notifications->size(), 1u);
  EXPECT_EQ(model->notifications->front().count, 2);
  // The window for merging runs from the latest repeat. The third notice comes 110 s after the
  // first but 80 s after the second, and it still merges because the entry took over the second's
  // date.
  advance(80);
  auto third = notice(Source::messages, "Alice", "three");
  model->push(third);
  ASSERT_EQ(model->notifications->size(), 1u);
  const auto& first = model->notifications->front();
  EXPECT_EQ(first.count, 3);
  // A merged entry takes the id, body and date of the newest notice, so an id kept from before the
  // merge no longer matches it.
  EXPECT_EQ(first.id, third.id);
  EXPECT_EQ(first.body, "three");
  EXPECT_EQ(first.date, third.date);
}

TEST_F(NoticeQueue, WhenRepeatsDoNotMerge) {
  struct Case {
    const char* name;
    Source a, b;
    const char* titleB;
    double gap;
  };
  // Each case breaks one condition for merging and keeps the others: the gap, the kind of source,
  // the same source, the same title.
  const Case cases[] = {
      {"95 s apart", Source::messages, Source::messages, "Alice", 95},
      {"disks never merge", Source::disk, Source::disk, "Alice", 1},
      {"other source", Source::messages, Source::mail, "Alice", 1},
      {"other title", Source::messages, Source::messages, "Bob", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts with a notice titled Alice, which could otherwise merge with one left by
    // the case before.
    model->clearNotifications();
    model->push(notice(c.a, "Alice"));
    advance(c.gap);
    model->push(notice(c.b, c.titleB));
    ASSERT_EQ(model->notifications->size(), 2u);
    EXPECT_EQ(model->notifications->at(0).count, 1);
    EXPECT_EQ(model->notifications->at(0).title, c.titleB);
  }
}

TEST_F(NoticeQueue, ListKeepsTheTwelveNewest) {
  // Thirteen different titles cannot merge, so the list overflows by one and n0, the oldest, drops
  // off the end.
  for (int i = 0; i < 13; ++i) model->push(notice(Source::ai, "n" + std::to_string(i)));
  ASSERT_EQ(model->notifications->size(), 12u);
  EXPECT_EQ(model->notifications->front().title, "n12");
  EXPECT_EQ(model->notifications->back().title, "n1");
  model->push(notice(Source::ai, "n12"));  // a merge keeps the length
  EXPECT_EQ(model->notifications->size(), 12u);
  EXPECT_EQ(model->notifications->front().count, 2);
}

TEST_F(NoticeQueue, BannerDurationsAndTheExitFlag) {
  struct Case {
    const char* name;
    std::function<void(AppModel&)> raise;
    double seconds;
  };
  const Case cases[] = {
      {"program notice", [](AppModel& m) { m.pushNotif("fini"); }, 4.5},
      {"messages", [](AppModel& m) { m.push(VeyNotif(Source::messages, "Alice", "salut")); }, 6.0},
      {"disk", [](AppModel& m) { m.push(VeyNotif(Source::disk, "Clé", "x", std::nullopt, 1, DiskKind::usbStick)); },
       6.0},
      {"poke", [](AppModel& m) { m.pokeParlorin("Zoé"); }, 4.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Ten seconds outlast the longest banner and its exit, 6.0 + 0.45 s.
    advance(10);  // let any earlier banner leave
    const double t0 = queue.now().count();
    // Moves to a time counted from the raise, not by a further step, so each check below stands on
    // its own.
    auto at = [&](double t) { queue.advanceTo(Seconds(t0 + t)); };
    c.raise(*model);
    EXPECT_TRUE(*model->showNotifBanner);
    EXPECT_EQ(*model->view, AppView::notification);
    at(c.seconds - 0.001);
    EXPECT_TRUE(*model->showNotifBanner);
    // The banner goes down and the leaving flag goes up at the same instant, and the flag then
    // holds for 0.45 s. For a poke that means 4.0 s and 4.45 s.
    at(c.seconds);
    EXPECT_FALSE(*model->showNotifBanner);
    EXPECT_TRUE(*model->bannerLeaving);
    at(c.seconds + 0.449);
    EXPECT_TRUE(*model->bannerLeaving);
    at(c.seconds + 0.45);
    EXPECT_FALSE(*model->bannerLeaving);
    model->view = AppView::home;  // what the next tick does
  }
}

TEST_F(NoticeQueue, ANewRaiseRestartsTheBannerAndCancelsTheExit) {
  model->pushNotif("a");
  // The first banner would end at 4.5 s. The second raise, at 3 s, starts a fresh 6 s, which ends
  // at 9 s.
  advance(3);
  model->push(notice(Source::mail, "Bob"));
  advance(5.9);
  EXPECT_TRUE(*model->showNotifBanner);  // 8.9 s after the first, 5.9 after the second
  advance(0.1);
  EXPECT_FALSE(*model->showNotifBanner);
  advance(0.2);
  EXPECT_TRUE(*model->bannerLeaving);
  // The exit has run for 0.2 of its 0.45 s. The raise must clear the flag at once, and the 0.3 s
  // that follow go past the moment when the old exit would have ended.
  model->pushNotif("c");
  EXPECT_FALSE(*model->bannerLeaving);
  advance(0.3);  // the cancelled exit timer must not fire
  EXPECT_FALSE(*model->bannerLeaving);
  EXPECT_TRUE(*model->showNotifBanner);
}

TEST_F(NoticeQueue, FrontmostApplicationAndExpandedIslandSuppressTheBanner) {
  workspace.frontmost = "COM.apple.mobilesms";  // compared in lower case
  // Being in front holds back only the banner and the change of view; the notice is still listed
  // and its body still becomes the latest text.
  model->push(notice(Source::messages, "Alice", "salut"));
  EXPECT_EQ(model->notifications->size(), 1u);
  EXPECT_EQ(*model->notification, std::optional<std::string>("salut"));
  EXPECT_FALSE(*model->showNotifBanner);
  EXPECT_EQ(*model->view, AppView::home);

  model->push(notice(Source::mail, "Bob"));  // Mail is not in front
  EXPECT_TRUE(*model->showNotifBanner);
  model->clearNotifications();
  model->view = AppView::home;

  model->pokeParlorin("x");  // pokes ignore the front application
  workspace.frontmost = "fr.dravo.Parlorin";
  model->pokeParlorin("y");
  EXPECT_TRUE(*model->showNotifBanner);
  // Both pokes made a sound, and the message and mail notices before them added none.
  EXPECT_EQ(workspace.sounds, (std::vector<std::string>{"Ping", "Ping"}));

  model->clearNotifications();
  // The view goes back to home as well, so the expanded flag is the only thing left to hold the
  // banner back.
  model->expanded = true;
  model->view = AppView::home;
  model->pushNotif("z");
  EXPECT_FALSE(*model->showNotifBanner);
  EXPECT_EQ(model->notifications->size(), 1u);
}

TEST_F(NoticeQueue, UnreadCountSequence) {
  model->setParlorin(3);
  // A second count updates the entry of the first, so the list holds one line with the latest
  // number.
  model->setParlorin(5);
  ASSERT_EQ(model->notifications->size(), 1u);
  auto entry = model->notifications->front();
  EXPECT_EQ(entry.source, Source::parlorin);
  EXPECT_EQ(entry.title, "Parlorin");
  EXPECT_EQ(entry.body, "5 nouveaux messages");
  EXPECT_TRUE(*model->showNotifBanner);

  model->push(notice(Source::ai, "autre"));  // the parlorin entry is no longer first
  // Without this second a fresh date could equal the old one, and the check on the kept date would
  // prove nothing.
  advance(1);
  // An entry that is no longer first is rewritten where it stands: it keeps its date and place but
  // gets a new id, and the latest text is left to the notice in front.
  model->setParlorin(2);
  ASSERT_EQ(model->notifications->size(), 2u);
  const auto& kept = model->notifications->at(1);
  EXPECT_EQ(kept.body, "2 nouveaux messages");
  EXPECT_EQ(kept.date, entry.date);
  EXPECT_NE(kept.id, entry.id);
  EXPECT_EQ(*model->notification, std::optional<std::string>("b"));  // untouched

  model->setParlorin(0);
  EXPECT_EQ(model->notifications->size(), 1u);
  EXPECT_EQ(model->notifications->front().title, "autre");
}

TEST_F(NoticeQueue, UnreadCountOfOneAndTheBannerItRaised) {
  model->setParlorin(1);
  EXPECT_EQ(model->notifications->front().body, "1 nouveau message");
  auto before = *model->notifications;
  // Setting the same count again must leave the list equal to what it was.
  model->setParlorin(1);
  EXPECT_EQ(*model->notifications, before);
  // Zero takes the entry away and lowers the banner that entry had raised.
  model->setParlorin(0);
  EXPECT_FALSE(*model->showNotifBanner);
  EXPECT_TRUE(model->notifications->empty());
}

TEST_F(NoticeQueue, SeenCountAndBadge) {
  model->setParlorin(5);
  EXPECT_EQ(model->parlorinBadge(), 5);
  // Dismissing the unread entry marks the current count as seen, which empties the badge.
  model->dismiss(model->notifications->front());
  EXPECT_EQ(*model->parlorinSeen, 5);
  EXPECT_EQ(model->parlorinBadge(), 0);
  // The seen count follows the unread count down, from 5 to 3. If it stayed at 5, the next rise to
  // 4 would not show.
  model->setParlorin(3);
  EXPECT_EQ(*model->parlorinSeen, 3);
  model->setParlorin(4);
  // Once the count is above the seen one, the badge shows all the unread messages: 4, not 4 - 3 =
  // 1.
  EXPECT_EQ(model->parlorinBadge(), 4);
  // Only the unread entry counts as reading the messages; dismissing another source leaves the
  // seen count at 3, while clearing the whole list raises it to 4.
  model->dismiss(notice(Source::ai, "other"));
  EXPECT_EQ(*model->parlorinSeen, 3);
  model->clearNotifications();
  EXPECT_EQ(*model->parlorinSeen, 4);
}

TEST_F(NoticeQueue, PokeNameIsTrimmedAndCutAtFortyCharacters) {
  // "é" as e + combining acute, and a family emoji: one character each.
  std::string combining = "e\xCC\x81";
  std::string family = "👨‍👩‍👧";
  std::string longName;
  for (int i = 0; i < 30; ++i) longName += combining;
  for (int i = 0; i < 30; ++i) longName += family;
  struct Case {
    const char* name;
    std::string from;
    std::string body;
  };
  // Forty of the sixty characters stay: the thirty accented letters and ten families. Counting
  // code points would cut sooner, since the letters alone take 60.
  std::string cut;
  for (int i = 0; i < 30; ++i) cut += combining;
  for (int i = 0; i < 10; ++i) cut += family;
  const Case cases[] = {
      {"spaces and line breaks", " \n Zoé\t\n", "Zoé te poke 👋"},
      {"empty", "", "Quelqu'un te poke 👋"},
      {"only spaces", "   \n", "Quelqu'un te poke 👋"},
      {"non-breaking spaces", "\xC2\xA0Zoé\xC2\xA0", "Zoé te poke 👋"},
      {"sixty characters", longName, cut + " te poke 👋"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    model->pokeParlorin(c.from);
    ASSERT_EQ(model->notifications->front().body, c.body);
    EXPECT_EQ(model->notifications->front().title, "Poke");
  }
  EXPECT_EQ(model->notifications->size(), 1u);  // each poke replaced the last
  // Checks the expected text itself, so the last case really stands at the limit.
  EXPECT_EQ(graphemeCount(cut), 40u);
}

TEST_F(NoticeQueue, DismissLowersTheBannerOnlyForTheShownNotice) {
  model->push(notice(Source::messages, "A"));
  model->push(notice(Source::mail, "B"));
  // Both are copies, so they stay valid while dismissing removes entries from the list.
  auto shown = model->notifications->at(0);
  auto older = model->notifications->at(1);
  model->dismiss(older);
  EXPECT_TRUE(*model->showNotifBanner);
  model->dismiss(shown);
  EXPECT_FALSE(*model->showNotifBanner);
  EXPECT_TRUE(model->notifications->empty());
}

TEST_F(NoticeQueue, OpenPrefersTheURLThenTheApplication) {
  auto withURL = notice(Source::messages, "A");
  withURL.url = "https://example.org/x";
  model->push(withURL);
  model->open(withURL);
  EXPECT_EQ(workspace.openedURLs, (std::vector<std::string>{"https://example.org/x"}));
  // The link wins alone: the application is not opened as well. Opening lowers the banner but
  // leaves the notice in the list.
  EXPECT_TRUE(workspace.openedApps.empty());
  EXPECT_FALSE(*model->showNotifBanner);
  EXPECT_EQ(model->notifications->size(), 1u);

  advance(1);
  model->push(notice(Source::mail, "B"));
  // An open that leads nowhere must not lower the banner; the same call lowers it once the
  // application is installed.
  model->open(model->notifications->front());  // Mail not installed: nothing
  EXPECT_TRUE(*model->showNotifBanner);
  workspace.installed = {"com.apple.mail"};
  model->open(model->notifications->front());
  EXPECT_EQ(workspace.openedApps, (std::vector<std::string>{"com.apple.mail"}));
  EXPECT_FALSE(*model->showNotifBanner);

  model->open(notice(Source::ai, "C"));  // no URL, no application
  EXPECT_EQ(workspace.openedURLs.size(), 1u);
}

TEST_F(NoticeQueue, NoticeOnThePermissionPageIsListedWithoutBanner) {
  // The permission page must not be replaced by the notification view, not even for a poke, which
  // ignores the front application.
  model->view = AppView::onboarding;
  model->push(notice(Source::messages, "A"));
  model->pokeParlorin("Zoé");
  EXPECT_EQ(model->notifications->size(), 2u);
  EXPECT_FALSE(*model->showNotifBanner);
  EXPECT_EQ(*model->view, AppView::onboarding);
}

TEST_F(NoticeQueue, ProducerCallbacksFileTheirNotices) {
  // The callbacks are called by hand, so this checks how the model connects them and not when the
  // producers call them.
  model->aiTracker.onFinish("Claude a terminé ✅");
  EXPECT_EQ(model->notifications->front().title, "Assistant IA");
  EXPECT_EQ(model->notifications->front().body, "Claude a terminé ✅");
  model->friendBridge.onTavoli("Léa");
  EXPECT_EQ(model->notifications->front().title, "Léa");
  EXPECT_EQ(model->notifications->front().body, "Léa pense à vous 💕");
  model->friendBridge.onNotice("Paul t'invite");
  EXPECT_EQ(model->notifications->front().title, "Amis");
  // Friend notices are filed under the same source as the assistant's, with a title the model
  // supplies.
  EXPECT_EQ(model->notifications->front().source, Source::ai);
  model->feed.onNotif(notice(Source::mail, "Mail 1"));
  EXPECT_EQ(model->notifications->front().title, "Mail 1");
  model->suite.onParlorin(2);
  EXPECT_EQ(*model->parlorinUnread, 2);
  model->suite.onParlorinPoke("Bo");
  EXPECT_EQ(model->notifications->front().body, "Bo te poke 👋");
}

TEST_F(NoticeQueue, VolumeGoneRemovesItsNoticesOnly) {
  auto disk = VeyNotif(Source::disk, "Clé", "x", std::nullopt, 1, DiskKind::usbStick, std::string("file:///media/u/CLE"));
  auto other = notice(Source::ai, "lien");
  other.url = "file:///media/u/CLE";
  model->push(disk);
  model->push(other);
  model->push(notice(Source::ai, "sans url"));
  bool banner = *model->showNotifBanner;
  // Removal goes by URL whatever the source, so the second notice goes with the disk's. The one
  // without a URL stays, and the banner must not change.
  model->disks.onGone("file:///media/u/CLE");
  ASSERT_EQ(model->notifications->size(), 1u);
  EXPECT_EQ(model->notifications->front().title, "sans url");
  EXPECT_EQ(*model->showNotifBanner, banner);
}
