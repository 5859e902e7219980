/*
 * Drives the island's idle home through the model, taps and virtual time, then reads back its
 * tree, frames, pixels and view state. A model change reaches the tree only once the host updates,
 * so tests call settle() before they look for tags; it also lets transitions end, which matters
 * when a view is expected to be gone. The values in homeState(), such as the wave and the love
 * text, change at the tap or when the clock moves, so they are read straight away. Two tests need
 * no island: they call the age and greeting functions directly.
 */
#include "IslandFixture.h"

#include "island/views/IdleHomeState.h"
#include "TreeProbe.h"

#include "app/PointerTick.h"
#include "support/Scratch.h"

using namespace brim;
using namespace brim::test;
using namespace brim::ui;

namespace {

using IdleHome = IslandFixture;
using namespace std::chrono_literals;

// Takes both instants as arguments, so the ages depend on no clock, real or virtual.
TEST(RelTime, Boundaries) {
  const WallTime now = WallTime(std::chrono::seconds(2'000'000'000));
  struct Case {
    std::chrono::milliseconds ago;
    const char* text;
  };
  // Ages are cut down, not rounded: 59.9 s is still "à l'instant" and 3,599 s is 59 min, not 1 h.
  // Hours are the largest unit, so two days read 48 h. The last case is a notice dated two minutes
  // after now, which reads as just arrived rather than as a negative age.
  const Case cases[] = {{0ms, "à l'instant"},           {59'900ms, "à l'instant"},     {60'000ms, "il y a 1 min"},
                        {300'000ms, "il y a 5 min"},    {3'599'000ms, "il y a 59 min"}, {3'600'000ms, "il y a 1 h"},
                        {10'800'000ms, "il y a 3 h"},   {172'800'000ms, "il y a 48 h"}, {-120'000ms, "à l'instant"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ago.count());
    EXPECT_EQ(NoticeList::relTime(now - c.ago, now), c.text);
  }
}

// The order of the templates is part of what is compared. An empty name is replaced by "l'ami" in
// each template, which the next test relies on to tell a drawn greeting from the initial one.
TEST(Greetings, ElevenTemplatesWithTheName) {
  const std::vector<std::string> named{"Hey Léa !",       "Salut Léa !",      "Yo Léa !",         "Bonjour Léa 👋",
                                       "Prêt Léa ?",      "Coucou Léa",       "En forme Léa ?",   "Quoi de neuf Léa ?",
                                       "Au rapport Léa 🫡", "Toujours là Léa !", "Opérationnel Léa ✨"};
  EXPECT_EQ(IdleHomeState::greetings("Léa"), named);
  auto anon = IdleHomeState::greetings("");
  EXPECT_EQ(anon[5], "Coucou l'ami");
  for (const auto& g : anon) EXPECT_NE(g.find("l'ami"), std::string::npos) << g;
}

TEST_F(IdleHome, GreetingIsDrawnOnAppearAndWhenTheNameChanges) {
  model->island.expanded = true;
  // The value before the home has appeared. It lacks "l'ami", so it can't pass for one of the
  // anonymous greetings looked up below.
  EXPECT_EQ(*view->homeState().greeting, "Salut !");
  auto h = host();
  settle(*h, 0.5);
  auto anon = IdleHomeState::greetings("");
  // Which template is drawn isn't fixed, so the test accepts any of them and then checks that the
  // screen shows the one held in the state.
  EXPECT_NE(std::find(anon.begin(), anon.end(), *view->homeState().greeting), anon.end()) << *view->homeState().greeting;
  EXPECT_EQ(textOf(h->find("greeting")), *view->homeState().greeting);
  model->friendBridge.myName = "Noé";
  settle(*h, 0.5);
  auto named = IdleHomeState::greetings("Noé");
  // The named greetings contain "Noé" and the anonymous ones don't, so finding the text here
  // proves a new draw after the name changed.
  EXPECT_NE(std::find(named.begin(), named.end(), *view->homeState().greeting), named.end()) << *view->homeState().greeting;
}

TEST_F(IdleHome, HeaderAndTheTwoNewestRows) {
  model->island.expanded = true;
  auto h = host();
  settle(*h, 1);
  // With no notice the header stays, the clear button is absent and a placeholder stands in for
  // the rows.
  EXPECT_EQ(textOf(h->find("notices.header")), "Dernières notifications");
  EXPECT_EQ(h->count("notices.clear"), 0);
  EXPECT_EQ(textOf(h->find("notices.none")), "Aucune notification");
  EXPECT_EQ(h->count("row"), 0);

  for (int i = 0; i < 5; ++i) model->notices.push(notice(VeyNotif::Source::mail, "Mail " + std::to_string(i), "corps"));
  settle(*h, 1);
  EXPECT_EQ(h->count("notices.none"), 0);
  EXPECT_EQ(h->count("notices.clear"), 1);
  EXPECT_EQ(textOf(h->find("notices.clear")), "Tout effacer");
  ASSERT_EQ(h->count("row"), 2);
  // Newest first: of Mail 0 to Mail 4 only the last two pushed are shown. The whole text also
  // fixes the order inside a row: title, body, age.
  EXPECT_EQ(allTexts(h->find("notices")), "Dernières notifications|Tout effacer|Mail 4|corps|à l'instant|Mail 3|corps|à l'instant");
  // The header and rows sit in the column beside the 80-point mascot column.
  Rect mascot = h->frame("mascot"), header = h->frame("notices.header");
  EXPECT_EQ(mascot.width, 80);
  EXPECT_NEAR(header.x, mascot.x + 80 + 16, 0.01);
  EXPECT_EQ(h->frame("friendsPanel").width, 120);

  // Ages advance whenever the home is built again.
  advance(125);
  // Passing time alone changes nothing in the model, so the signal is sent by hand to have the
  // home built again. The notice is then about 126 s old: 1 s of settling plus 125 s, cut down to
  // 2 min.
  model->island.objectWillChange.emit();
  settle(*h, 0.2);
  EXPECT_EQ(textOf(h->find("row.age")), "il y a 2 min");
}

// Builds single rows in their own small host, without the island around them.
TEST_F(IdleHome, RowTextsByCountAndSource) {
  struct Case {
    const char* name;
    VeyNotif n;
    std::string texts;
  };
  VeyNotif merged(VeyNotif::Source::messages, "Léa", "", std::nullopt, 4);
  // A count above one is appended to the title. The doubled bar in the merged case means the body
  // is there but empty, while a body equal to the title for the program's own source leaves no
  // body at all, hence a single bar.
  const Case cases[] = {
      {"single", VeyNotif(VeyNotif::Source::messages, "Léa", "Salut"), "Léa|Salut|à l'instant"},
      {"merged from four", merged, "Léa · 4||à l'instant"},
      {"program's own, body equals title", VeyNotif(VeyNotif::Source::ai, "Fini", "Fini"), "Fini|à l'instant"},
      {"program's own, other body", VeyNotif(VeyNotif::Source::ai, "Fini", "Claude a terminé ✅"), "Fini|Claude a terminé ✅|à l'instant"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const VeyNotif n = c.n;
    TestHost h([&](BuildContext&) { return noticeList().row(n, 11).frame(300, std::nullopt); }, {300, 60});
    h.update();
    std::string texts;
    // An absent tag adds nothing, not even a bar; "?" would mark a tag that is present but holds
    // no text.
    for (const char* t : {"row.title", "row.body", "row.age"})
      if (h.count(t)) texts += (texts.empty() ? "" : "|") + textOf(h.find(t)).value_or("?");
    EXPECT_EQ(texts, c.texts);
  }
}

TEST_F(IdleHome, TapOpensTheRowAndTheCrossOnlyDismisses) {
  model->island.expanded = true;
  // The tap on a mail row is expected to open this application, so the fake workspace has to list
  // it as installed.
  workspace.installed = {"com.apple.mail"};
  model->notices.push(notice(VeyNotif::Source::mail, "Premier", "a"));
  model->notices.push(notice(VeyNotif::Source::mail, "Second", "b"));
  auto h = host();
  settle(*h, 1);
  ASSERT_EQ(h->count("row"), 2);

  // The cross of the first row: dismisses that notice, opens nothing.
  h->tap("row.dismiss");
  EXPECT_TRUE(workspace.openedApps.empty());
  // The model is checked before any redraw. The first row was the newest notice, "Second", so
  // "Premier" is the one left.
  ASSERT_EQ(model->notices.notifications->size(), 1u);
  EXPECT_EQ(model->notices.notifications->front().title, "Premier");
  // The dismissed row has to finish leaving before the rows are counted and the remaining one is
  // measured, or the tap below would aim at an old position.
  settle(*h, 1);
  ASSERT_EQ(h->count("row"), 1);

  // The row itself, away from the cross: opens the notice's application.
  Rect row = h->frame("row");
  h->tap(Point{row.x + 30, row.y + row.height / 2});
  EXPECT_EQ(workspace.openedApps, std::vector<std::string>{"com.apple.mail"});
  // Opening a notice doesn't remove it from the list.
  EXPECT_EQ(model->notices.notifications->size(), 1u);

  // The header's button empties the list.
  h->tap("notices.clear");
  EXPECT_TRUE(model->notices.notifications->empty());
}

TEST_F(IdleHome, DismissButtonBrightensUnderThePointer) {
  model->island.expanded = true;
  model->notices.push(notice(VeyNotif::Source::mail, "Premier", "a"));
  auto h = host({kHostW, kHostH}, 2);
  settle(*h, 1);
  Rect cross = h->frame("row.dismiss");
  // Draws afresh at each call and reads one point 2.5 points inside the button's left edge, at
  // mid-height, to catch its background rather than the cross in its middle. Over black, the red
  // channel gives the white's opacity: 0.06 × 255 is about 15, 0.16 × 255 about 41.
  auto ring = [&] { return h->render().at({cross.x + 2.5, cross.y + cross.height / 2}).r; };
  const int dim = ring();
  EXPECT_NEAR(dim, 15, 3);  // white at 0.06 over black
  h->move({cross.x + cross.width / 2, cross.y + cross.height / 2});
  h->update();
  EXPECT_NEAR(ring(), 41, 3);  // 0.16
  EXPECT_EQ(h->host().tooltip(), "Effacer");
  // Outside the button, to the left and below: the background has to return to its resting level.
  h->move({cross.x - 40, cross.y + 40});
  h->update();
  EXPECT_NEAR(ring(), dim, 1);
}

// Three taps count when the oldest is at most 1.5 s old at the third; sending clears the count.
// The test uses its own bridge, so the fixture's view is replaced by one built on it.
TEST_F(IdleHome, ThreeMascotTapsWithinTheWindowSendOneLoveTap) {
  // A connected bridge over the scripted relay counts the taps that leave.
  Scratch folder;
  UserDefaults settings(folder.path().string());
  auto sockets = std::make_shared<ScriptedWebSocketFactory>();
  auto bridge = FriendBridge::create({settings, nullptr, sockets, "https://drop.test"});
  bridge->saveName("Noé");
  sockets->last().open();
  // A relay that pings hourly: the cases below run minutes of virtual time.
  sockets->last().text(R"(0{"pingInterval":3600000,"pingTimeout":1000})");
  // The Socket.IO connect packet, after the opening packet above. Once connected, the bridge sends
  // love taps at once instead of keeping them for later.
  sockets->last().text("40");
  // Counts over everything the latest socket has sent, so the figure only grows while the
  // connection holds. Each case therefore compares it with its own starting value.
  auto loveTapsSent = [&] {
    int n = 0;
    for (const auto& t : sockets->last().texts()) n += t.find("\"notch_love\"") != std::string::npos;
    return n;
  };
  AppRoot& r = *model;
  // The same inputs as the fixture's, except for the friend bridge. This comes before host(),
  // which subscribes to what the current view observes.
  view = std::make_unique<IslandView>(IslandInputs{r.island, r.notices, r.data, r.sysObs, r.castBridge, r.dropBridge, r.updater,
                                                   *bridge, r.icons, screens,
                                                   [&r]() -> PartyBridge& { return r.partyBridge(); },
                                                   [&r] { return r.partyBridgeIfCreated(); }, &r.clipboard, nullptr, &r.pet()});
  model->island.expanded = true;
  auto h = host();
  settle(*h, 0.5);
  const int before = loveTapsSent();

  // Without a partner a tap does nothing: no wave.
  advance(3);
  h->update();
  ASSERT_FALSE(*view->homeState().waving);
  h->tap("mascot");
  EXPECT_FALSE(*view->homeState().waving);

  bridge->tavoli = FriendBridge::Friend{"Léa", "111111"};
  struct Case {
    const char* name;
    // Gaps add up, while the case names give times from the first tap: {0, 0.5, 0.5} means taps at
    // 0, 0.5 and 1.0 s.
    std::vector<double> gaps;  // seconds before each tap
    int sent;
  };
  // In the second case the taps at 0.5, 1.0 and 1.2 s would make another three if sending didn't
  // clear the count. In the third the first tap is 2.0 s old at the last one and has dropped out,
  // leaving two. In the fourth it is exactly 1.5 s old and still counts; 0.75 is exact in binary,
  // so the sum lands on the limit.
  const Case cases[] = {
      {"0, 0.5, 1.0: one love tap", {0, 0.5, 0.5}, 1},
      {"a fourth tap at 1.2 starts a new count", {0, 0.5, 0.5, 0.2}, 1},
      {"0, 1.0, 2.0: nothing", {0, 1.0, 1.0}, 0},
      {"exactly 1.5 s old stays", {0, 0.75, 0.75}, 1},
      {"six quick taps: two", {0, 0.1, 0.1, 0.1, 0.1, 0.1}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    advance(10);  // the previous case's taps are stale
    settle(*h, 0.1);
    const int start = loveTapsSent();
    for (double gap : c.gaps) {
      advance(gap);
      h->update();
      h->tap("mascot");
      EXPECT_TRUE(*view->homeState().waving);
    }
    EXPECT_EQ(loveTapsSent() - start, c.sent);
  }
  EXPECT_GT(loveTapsSent(), before);
  // The view refers to the local bridge, which is destroyed before TearDown() runs, so the view
  // has to go first. The host must not be drawn after this, as its builder calls the view.
  view.reset();
}

// The love text and the wave start at the same tap but end separately, so the checks fall between
// 2.6 and 3 s, then just after 3 s.
TEST_F(IdleHome, LoveTextShowsForThreeSecondsAndTheWaveForTwoPointSix) {
  model->island.expanded = true;
  model->friendBridge.tavoli = FriendBridge::Friend{"Léa", "L1"};
  auto h = host();
  // Past the wave of the home's appearance, so the one checked below comes from the taps.
  settle(*h, 3);
  for (int i = 0; i < 3; ++i) h->tap("mascot");
  // Not connected: the tap waits for the partner.
  EXPECT_EQ(*view->homeState().loveText, "💌 Dès que Léa est en ligne");
  settle(*h, 0.2);
  EXPECT_EQ(textOf(h->find("loveText")), "💌 Dès que Léa est en ligne");
  // The love text takes the greeting's place; the greeting returns once it has ended.
  EXPECT_EQ(h->count("greeting"), 0);
  advance(2.5);  // 2.7 s after the last tap
  EXPECT_FALSE(*view->homeState().waving);
  EXPECT_TRUE(*view->homeState().loveText);
  // 3.05 s after the taps. The text ends by the clock alone, with no update of the host in
  // between.
  advance(0.35);
  EXPECT_FALSE(*view->homeState().loveText);
  settle(*h, 0.2);
  EXPECT_EQ(h->count("greeting"), 1);
}

TEST_F(IdleHome, UpdateBannerTextsAndDropPrompt) {
  model->island.expanded = true;
  auto h = host();
  settle(*h, 1);
  EXPECT_EQ(h->count("update"), 0);
  model->updater.updateAvailable = "2.4.1";
  settle(*h, 0.5);
  EXPECT_EQ(textOf(h->find("update.text")), "Une mise à jour (v2.4.1) est disponible !");
  EXPECT_EQ(textOf(h->find("update.button")), "Mettre à jour");
  model->updater.isUpdating = true;
  settle(*h, 0.5);
  EXPECT_EQ(textOf(h->find("update.button")), "Installation...");
  h->tap("update.button");  // ignored while installing
  EXPECT_TRUE(*model->updater.isUpdating);
  // The banner sits at the bottom of the expanded island, 6 points up.
  Rect banner = h->frame("update");
  // The island hangs from the top of the host, at y = 0, so its height is also the position of its
  // bottom edge.
  EXPECT_NEAR(banner.y + banner.height, model->island.shape().height, 0.5);

  // A drag over the island: the drop prompt with the greeting, not the love text.
  model->island.dropHover = true;
  settle(*h, 1);
  EXPECT_EQ(h->count("dropPrompt"), 1);
  EXPECT_EQ(h->count("mascot"), 0);
  EXPECT_EQ(textOf(h->find("dropPrompt")).value_or(""), "Dépose ton fichier");
  EXPECT_EQ(h->count("greeting"), 1);
}

// The drop prompt has priority over a playing track, and the track is still there when the drag
// ends.
TEST_F(IdleHome, AFileDraggedOverThePlayerShowsTheDropPrompt) {
  model->island.expanded = true;
  model->island.showPlayer = true;
  model->data.music = MusicInfo{true, "Titre", "Artiste", "Spotify", std::nullopt, 10, 200};
  auto h = host();
  settle(*h, 1);
  ASSERT_EQ(h->count("player"), 1);
  ASSERT_EQ(h->count("dropPrompt"), 0);
  model->island.dropHover = true;
  settle(*h, 1);
  EXPECT_EQ(h->count("player"), 0);
  EXPECT_EQ(h->count("dropPrompt"), 1);
  EXPECT_EQ(textOf(h->find("dropPrompt")).value_or(""), "Dépose ton fichier");
  // The drag leaves: the player again.
  model->island.dropHover = false;
  settle(*h, 1);
  EXPECT_EQ(h->count("player"), 1);
  EXPECT_EQ(h->count("dropPrompt"), 0);
}

// The tick takes screen coordinates that grow upwards, so the island's top is at 1117. The point
// (1064, 1017) lies 10 points to the right of and 10 points below a box 380 wide and 90 high
// centred on 864: outside it, but within the 16-point margin.
TEST_F(IdleHome, TheTickExpandsTheBannerIntoTheHome) {
  auto h = host();
  model->notices.push(notice(VeyNotif::Source::messages, "Léa", "Salut"));
  settle(*h, 1);
  EXPECT_EQ(h->count("banner"), 1);
  // The pointer enters the island's rect grown by 16: expanded home with the notice.
  PointerTick::tick(*model, Rect{0, 0, 1728, 1117}, Point{864 + 190 + 10, 1117 - 32 - 58 - 10});
  ASSERT_TRUE(*model->island.expanded);
  settle(*h, 1);
  EXPECT_EQ(h->count("banner"), 0);
  EXPECT_EQ(h->count("idleHome"), 1);
  EXPECT_EQ(textOf(h->find("row.title")), "Léa");
}


TEST_F(IdleHome, RowBodyWithBreaksKeepsItsAgeLine) {
  model->island.expanded = true;
  auto h = host();
  model->notices.push(notice(VeyNotif::Source::mail, "Courrier", "Bonjour,\n\nLe compte rendu\test joint.\nJean"));
  settle(*h, 1);
  Rect title = h->frame("row.title"), body = h->frame("row.body"), age = h->frame("row.age"), row = h->frame("row");
  // Line breaks and the tab must not make the body taller: a second line would push the age out of
  // the row. The body's height is compared with the title's, a single line in larger type.
  EXPECT_LT(body.height, title.height);  // one line, smaller type
  EXPECT_NEAR(age.y, body.maxY() + 1, 0.01);
  EXPECT_LE(age.maxY(), row.maxY() + 0.01);
  EXPECT_EQ(textOf(h->find("row.age")), "à l'instant");
}

}  // namespace
