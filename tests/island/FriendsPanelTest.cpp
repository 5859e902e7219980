// The friends panel in the island, over a real friends channel on the
// scripted relay socket: typing into the drawn fields, each button's effect.
#include "IslandFixture.h"
#include "TreeProbe.h"

#include "island/views/FriendsPanel.h"
#include "platform/SecretStore.h"

#include "support/Json.h"

#include <cstdlib>

using namespace brim;
using namespace brim::test;
using namespace brim::ui;

namespace {

using Json = nlohmann::json;

// Drives the friends panel through taps and typed text, then checks what the tree shows, what the
// friend bridge holds and which messages left the scripted socket. SetUp builds the app over fake
// secrets and scripted sockets; a test then usually calls online() for a connected bridge and
// show() for a drawn, settled host. Incoming messages enter through deliver() and outgoing ones
// are read back through messages(), while redraw() settles the tree before it is checked again.
// Two tests leave the panel aside and run its waiting chain alone on a manual clock, and the last
// one checks pixels of the rendered states.
struct FriendsPanelTest : IslandFixture {
  std::shared_ptr<FakeSecretStore> secrets = std::make_shared<FakeSecretStore>();
  // Shared with the platform record, which is moved into the app root: online(), messages() and
  // deliver() reach the app's own socket through this copy of the pointer.
  std::shared_ptr<ScriptedWebSocketFactory> sockets = std::make_shared<ScriptedWebSocketFactory>();
  std::unique_ptr<ObservedHost> h;

  void SetUp() override {
    screens.list.push_back({{0, 0, 1728, 1117}, 32, std::nullopt, std::nullopt, 1, "built-in", std::nullopt});
    screens.pointer = {300, 700};
    // Stored before the app root is created, so the user's own friend code is known: the header
    // must show it, and typing it as a friend's code must be refused.
    defaults.set("VeyMyCode", "123456");
    AppPlatform p = platform();
    p.secrets = secrets;
    p.relaySockets = sockets;
    model = AppRoot::create(std::move(p));
    model->island.notchW = 180;
    model->island.notchH = 32;
    view = std::make_unique<IslandView>(inputs(*model, screens));
    model->island.expanded = true;
    queue.runPending();
  }
  void TearDown() override {
    // The host goes before the base teardown, since its tree was built from the view and the
    // model. The queue runs once more at the end for whatever the teardown itself left pending.
    h.reset();
    IslandFixture::TearDown();
    queue.runPending();
  }
  FriendBridge& bridge() { return model->friendBridge; }
  void show() {
    h = host();
    settle(*h, 1);
  }
  void redraw() { settle(*h, 0.5); }
  // Named, connected and acknowledged; the frames so far forgotten.
  void online(const std::string& name = "Noé") {
    bridge().saveName(name);
    // Looked up only after the name is saved, so this is the newest socket once the bridge has
    // reacted to the name.
    ScriptedWebSocket& ws = sockets->last();
    ws.open();
    // The leading 0 is the Engine.IO open packet, with its heartbeat times in milliseconds; the 40
    // after it is the Socket.IO connect acknowledgement. The bridge is expected to count as online
    // once both have come in.
    ws.text(R"(0{"sid":"s","pingInterval":25000,"pingTimeout":20000})");
    ws.text(R"(40{"sid":"x"})");
    // A fatal assertion returns from this helper only: the calling test goes on after it.
    ASSERT_TRUE(*bridge().online);
    ws.sent.clear();
  }
  // The friend messages sent ("friend-send" events): {"to", "msg"}.
  std::vector<Json> messages() {
    std::vector<Json> out;
    for (const auto& t : sockets->last().texts()) {
      if (t.rfind("42", 0) != 0) continue;
      // Digits between the 42 of a Socket.IO event and its JSON are an acknowledgement id. For
      // 4217["friend-send",{...}] the index stops at 4, on the bracket, and the parse starts
      // there.
      std::size_t i = 2;
      while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
      Json args = Json::parse(t.substr(i));
      if (args[0] == "friend-send") out.push_back(args[1]);
    }
    return out;
  }
  std::vector<std::string> sentTypes() {
    std::vector<std::string> out;
    for (const auto& m : messages()) out.push_back(m["msg"]["type"]);
    return out;
  }
  // Builds the frame 42["friend-msg",{...}], the incoming counterpart of the "friend-send" events
  // that messages() collects.
  void deliver(const Json& msg) { sockets->last().text("42" + Json::array({"friend-msg", msg}).dump()); }
  // Clicks the field and types into it, as the user would.
  void typeInto(const std::string& tag, const std::string& text, bool ret = true) {
    // The tap gives the field the focus, which is how focusedStandIn() finds it. Typing adds to
    // what the field already holds, and with ret false the text stays there unsent, for a button
    // or a later step to use.
    h->tap(tag);
    DrawnTextField* f = view->textFields().focusedStandIn();
    ASSERT_NE(f, nullptr) << tag;
    ASSERT_TRUE(f->type(text));
    if (ret) f->pressReturn();
    redraw();
  }
  std::string text(const std::string& tag) { return textOf(h->find(tag)).value_or("<none>"); }
  std::string tooltipOver(const std::string& tag) {
    Rect r = h->frame(tag);
    h->move({r.x + r.width / 2, r.y + r.height / 2});
    return h->host().tooltip().value_or("<none>");
  }
  // For a field that textFields() knows at that moment: the result of find() is used directly.
  std::string fieldText(const std::string& id) { return view->textFields().find(id)->text(); }
};

TEST_F(FriendsPanelTest, FirstUseShowsTheTitleAloneAndTheEditor) {
  // The request waits from the start, yet it must stay hidden until the user has a name; saving
  // one further down is what brings it out.
  bridge().incomingRequests = {{"r1", "Léa", "222222"}};
  show();
  EXPECT_EQ(allTexts(h->find("friends.header")), "Amis");
  for (const char* absent : {"friends.dot", "friends.myCode", "friends.rename", "friends.invitation", "friends.addRow"})
    EXPECT_EQ(h->count(absent), 0) << absent;
  EXPECT_EQ(text("friends.save"), "Configurer");
  EXPECT_EQ(h->frame("friends").width, 120);

  // A name of spaces changes nothing, by Return or by the button.
  typeInto("friends.nameField", "   ");
  h->tap("friends.save");
  redraw();
  EXPECT_EQ(*bridge().myName, "");
  EXPECT_EQ(fieldText("friends.nameField"), "   ");

  // Spaces and line breaks around a name go; the editor gives way to the
  // pending request, and the header shows the dot, the code and the pencil.
  view->textFields().focusedStandIn()->setText("");
  // No Return here, so the save is left to the button. The field was emptied first because typing
  // would otherwise add to the three spaces still in it.
  typeInto("friends.nameField", "  Noé ", false);
  // Line breaks go straight into the buffer, since a Return pressed in the field would save the
  // name instead of adding one.
  view->friendsPanelState().friendCodeInput = "\n  Noé \n";
  redraw();
  h->tap("friends.save");
  redraw();
  EXPECT_EQ(*bridge().myName, "Noé");
  // The name editor and the code field share this one buffer. If saving left it filled, the name
  // would turn up as a typed friend code.
  EXPECT_EQ(*view->friendsPanelState().friendCodeInput, "");
  EXPECT_EQ(h->count("friends.nameEditor"), 0);
  EXPECT_EQ(text("friends.invitation.text"), "Léa veut être ton ami");
  EXPECT_EQ(h->count("friends.dot"), 1);
  EXPECT_EQ(text("friends.myCode"), "123456");
  EXPECT_EQ(fieldText("friends.myCode"), "123456");
  EXPECT_EQ(h->count("friends.rename"), 1);
}

TEST_F(FriendsPanelTest, ReturnInTheNameFieldSavesTheTrimmedName) {
  show();
  typeInto("friends.nameField", "  Léa  ");
  EXPECT_EQ(*bridge().myName, "Léa");
  EXPECT_EQ(h->count("friends.nameEditor"), 0);
  // With no request pending, the row for adding a friend takes the editor's place.
  EXPECT_EQ(h->count("friends.addRow"), 1);
}

TEST_F(FriendsPanelTest, PencilOpensTheEditorWithTheNameAndTheCrossCancels) {
  online();
  show();
  EXPECT_EQ(tooltipOver("friends.rename"), "Changer ton nom (Noé)");
  EXPECT_EQ(tooltipOver("friends.dot"), "Connecté");
  EXPECT_EQ(tooltipOver("friends.myCode"), "Ton code ami : donne-le à tes amis");
  // Leaves 99 in the shared buffer, so the check after the tap shows that opening the editor
  // replaces it with the current name.
  typeInto("friends.codeField", "99", false);
  h->tap("friends.rename");
  redraw();
  EXPECT_EQ(fieldText("friends.nameField"), "Noé");
  EXPECT_EQ(text("friends.save"), "Enregistrer");
  EXPECT_EQ(tooltipOver("friends.rename"), "Annuler");

  // Cancelling empties the buffer and saves nothing.
  view->textFields().find("friends.nameField")->onChange("Noé B");
  // While the editor is open the same button is the cross, so this second tap cancels.
  h->tap("friends.rename");
  redraw();
  EXPECT_EQ(*bridge().myName, "Noé");
  EXPECT_EQ(*view->friendsPanelState().friendCodeInput, "");
  EXPECT_FALSE(*view->friendsPanelState().renaming);
  EXPECT_EQ(h->count("friends.addRow"), 1);

  // Saving a new name from the editor.
  h->tap("friends.rename");
  redraw();
  // The field opens with "Noé" and the typing adds " Zoé" to it. Trimming touches the ends only,
  // so the space between the two stays.
  typeInto("friends.nameField", " Zoé");
  EXPECT_EQ(*bridge().myName, "Noé Zoé");
  EXPECT_FALSE(*view->friendsPanelState().renaming);
}

TEST_F(FriendsPanelTest, OfflineDotAndItsTooltip) {
  // A name is saved but the scripted socket is never opened, which leaves the dot in its
  // reconnecting state.
  bridge().saveName("Noé");
  show();
  EXPECT_EQ(tooltipOver("friends.dot"), "Hors ligne : reconnexion…");
}

TEST_F(FriendsPanelTest, PendingItemsShowOneAtATimeInOrder) {
  online();
  deliver({{"type", "friend_request"}, {"name", "Ana"}, {"code", "222222"}});
  deliver({{"type", "friend_request"}, {"name", "Bob"}, {"code", "333333"}});
  deliver({{"type", "cast_request"}, {"name", "Cy"}, {"castCode", "444444"}});
  deliver({{"type", "party_request"}, {"name", "Dee"}, {"partyCode", "555555"}});
  // Someone other than a partner asks to share the pet: first of all.
  bridge().incomingPartner = {{"p1", "Eve", "666666", true, std::string(16, 'a'), false}};
  show();
  struct Step {
    const char* text;
    const char* ok;
    const char* press;
  };
  // The partner request leads although it was set last; then come the friend requests in order of
  // arrival, the shared screen and the party. Only Ana's is accepted, so exactly one message may
  // go out over the five steps.
  const Step steps[] = {{"Eve veut partager Nuvelo avec toi", "Accepter", "friends.invitation.no"},
                        {"Ana veut être ton ami", "Accepter", "friends.invitation.ok"},
                        {"Bob veut être ton ami", "Accepter", "friends.invitation.no"},
                        {"Cy partage son écran", "Regarder", "friends.invitation.no"},
                        {"Dee lance une VeyParty", "Écouter", "friends.invitation.no"}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.text);
    ASSERT_EQ(h->count("friends.invitation"), 1);
    // A pending item takes the place of the add row, which comes back when the last one is
    // answered.
    EXPECT_EQ(h->count("friends.addRow"), 0);
    EXPECT_EQ(text("friends.invitation.text"), s.text);
    EXPECT_EQ(text("friends.invitation.ok"), s.ok);
    EXPECT_EQ(text("friends.invitation.no"), "Refuser");
    h->tap(s.press);
    redraw();
  }
  EXPECT_EQ(h->count("friends.invitation"), 0);
  EXPECT_EQ(h->count("friends.addRow"), 1);
  // Ana's request answered, Bob's declined (a decline sends nothing); the
  // invitations declined without a word; the partner unchanged.
  EXPECT_EQ(sentTypes(), std::vector<std::string>{"friend_accept"});
  EXPECT_EQ(messages()[0]["to"], "222222");
  ASSERT_EQ(bridge().friends->size(), 1u);
  EXPECT_EQ(bridge().friends->front().name, "Ana");
  EXPECT_FALSE(bridge().tavoli->has_value());
  // Declining the screen and the party must neither change the tab nor create the party bridge;
  // partyBridgeIfCreated() looks without creating it.
  EXPECT_EQ(*model->island.view, AppView::home);
  EXPECT_EQ(model->partyBridgeIfCreated(), nullptr);
}

TEST_F(FriendsPanelTest, AcceptingAPartnerRequestPairs) {
  online();
  const std::string foyer(20, 'f');
  bridge().incomingPartner = {{"p1", "Eve", "666666", true, foyer, false}};
  show();
  h->tap("friends.invitation.ok");
  redraw();
  // Fatal on purpose: the next line reads the partner out of the optional.
  ASSERT_TRUE(bridge().tavoli->has_value());
  EXPECT_EQ((*bridge().tavoli)->code, "666666");
  EXPECT_TRUE(bridge().incomingPartner->empty());
}

TEST_F(FriendsPanelTest, WatchingAndListeningJoinOpenTheTabAndDropTheInvitation) {
  online();
  deliver({{"type", "cast_request"}, {"name", "Cy"}, {"castCode", "444444"}});
  deliver({{"type", "party_request"}, {"name", "Dee"}, {"partyCode", "555555"}});
  show();
  h->tap("friends.invitation.ok");
  // The tap leaves work on the main queue, so the tab and the bridge are checked only after it has
  // run.
  queue.runPending();
  EXPECT_EQ(*model->island.view, AppView::cast);
  EXPECT_EQ(*model->castBridge.phase, CastBridge::Phase::connecting);
  EXPECT_TRUE(bridge().incomingCast->empty());
  // Answering one invitation drops that one alone; the party still waits for its turn.
  EXPECT_EQ(bridge().incomingParty->size(), 1u);

  model->island.view = AppView::home;
  redraw();
  EXPECT_EQ(text("friends.invitation.text"), "Dee lance une VeyParty");
  // No party bridge exists yet, so the one found after the tap was created by accepting.
  ASSERT_EQ(model->partyBridgeIfCreated(), nullptr);
  h->tap("friends.invitation.ok");
  queue.runPending();
  ASSERT_NE(model->partyBridgeIfCreated(), nullptr);
  EXPECT_EQ(*model->partyBridgeIfCreated()->code, "555555");
  EXPECT_EQ(*model->island.view, AppView::party);
  EXPECT_TRUE(bridge().incomingParty->empty());
}

TEST_F(FriendsPanelTest, TypedCodeGoesToTheBridgeAsTypedAndTheFieldEmpties) {
  online();
  show();
  struct Case {
    const char* typed;
    std::optional<std::string> status;  // shown at once; none: a request went out
    std::optional<std::string> to;
  };
  // Only digits count. "12 ab 34" leaves 1234, four digits, and is refused; the full-width sevens
  // become plain 777777, and the dash in 888-888 is dropped. The user's own code has six digits
  // but is refused all the same.
  const Case cases[] = {{"12 ab 34", "Un code ami a 6 chiffres", std::nullopt},
                        {"123456", "C'est ton propre code 🙂", std::nullopt},
                        {"７７７ ７７７", std::nullopt, "777777"},
                        {"888-888", std::nullopt, "888888"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // Forgets the frames of the case before, so the count below covers this code alone.
    sockets->last().sent.clear();
    typeInto("friends.codeField", c.typed);
    // The field empties whether the code was refused or sent.
    EXPECT_EQ(*view->friendsPanelState().friendCodeInput, "");
    EXPECT_EQ(fieldText("friends.codeField"), "");
    if (c.status) {
      EXPECT_EQ(text("friends.status"), *c.status);
      EXPECT_TRUE(messages().empty());
    } else {
      ASSERT_EQ(messages().size(), 1u);
      EXPECT_EQ(messages()[0]["to"], *c.to);
      EXPECT_EQ(messages()[0]["msg"]["type"], "friend_request");
    }
  }
  // An empty field sends nothing, by Return or by the button.
  sockets->last().sent.clear();
  h->tap("friends.add");
  h->tap("friends.codeField");
  view->textFields().focusedStandIn()->pressReturn();
  EXPECT_TRUE(messages().empty());
  // The plus button sends what the field holds.
  typeInto("friends.codeField", "999999", false);
  h->tap("friends.add");
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0]["to"], "999999");
}

TEST_F(FriendsPanelTest, HintOnlyWithoutFriendsOrStatusAndTheStatusGoesAfterFourSeconds) {
  online();
  show();
  EXPECT_EQ(text("friends.hint"), "Entre le code d'un ami pour l'ajouter.");
  EXPECT_EQ(h->count("friends.status"), 0);
  // Goes to the bridge directly: two digits are too few, which raises the status line without any
  // typing.
  bridge().sendFriendRequest("12");
  redraw();
  EXPECT_EQ(h->count("friends.hint"), 0);
  EXPECT_EQ(text("friends.status"), "Un code ami a 6 chiffres");
  advance(4);
  redraw();
  EXPECT_EQ(h->count("friends.status"), 0);
  EXPECT_EQ(h->count("friends.hint"), 1);
  // One friend is enough to keep the hint away, even with no status showing.
  bridge().addFriend({"Ana", "222222"});
  redraw();
  EXPECT_EQ(h->count("friends.hint"), 0);
}

// The channel's longest message reads to its end in the status line: the
// line is as tall as the whole text set at the line's width.
TEST_F(FriendsPanelTest, TheLongestStatusReadsToItsEnd) {
  online();
  show();
  for (const char* message : {"Pas connecté : réessaie quand son Brimlet est ouvert", "Un code ami a 6 chiffres"}) {
    SCOPED_TRACE(message);
    bridge().status.set(std::string(message));
    redraw();
    const Rect line = h->frame("friends.status");
    // The reference text below is laid out at this width, so a line without width would make the
    // comparison meaningless.
    ASSERT_GT(line.width, 0);
    // Lays the same message out alone, held to the line's width but free to grow in height, to
    // learn how tall the whole text is. The 9-point font here has to match the panel's status
    // line.
    TestHost whole(
        [&](BuildContext&) {
          return Text(message, TextStyle{Font::system(9), Color::white(), 0}).fixedSize(false, true).frame(line.width, std::nullopt).tag("t");
        },
        Size{line.width, 200});
    const double needed = whole.frame("t").height;
    // The 0.01 absorbs rounding in the layout.
    EXPECT_GE(line.height + 0.01, needed) << "at " << line.width << " points wide the text needs " << needed << ", the line shows "
                                          << line.height;
    EXPECT_LE(line.maxX(), h->frame("friends.addRow").maxX() + 0.01) << "within the panel's width";
  }
}

TEST_F(FriendsPanelTest, FriendRowsInOrderWithTheirMenuAndButtonsAtTheRightEdge) {
  online();
  bridge().addFriend({"Ana", "222222"});
  bridge().addFriend({"Bartholomé-Maximilien de la Fontaine", "333333"});
  show();
  ASSERT_EQ(h->count("friends.row"), 2);
  auto rows = h->host().findByTag("friends.row");
  EXPECT_EQ(textOf(rows[0]), "Ana");
  const Rect panel = h->frame("friends");
  for (Node* row : rows) {
    EXPECT_NEAR(row->frame().x + row->frame().width, panel.x + panel.width, 0.5);
    EXPECT_LE(row->frame().height, 16);  // one line, however long the name
  }
  auto casts = h->host().findByTag("friends.row.cast");
  ASSERT_EQ(casts.size(), 2u);
  EXPECT_NEAR(casts[1]->frame().x + casts[1]->frame().width, panel.x + panel.width, 0.5);
  // The buttons form a column: a long name must not push its row's button out of line with the one
  // above.
  EXPECT_NEAR(casts[0]->frame().x, casts[1]->frame().x, 0.5);

  // Taken as a copy before the menu acts. The pointers in rows belong to the tree as it was, and
  // are not used once the removal has redrawn it.
  Rect second = rows[1]->frame();
  auto menu = h->contextMenu({second.x + 10, second.y + second.height / 2});
  ASSERT_EQ(menu.size(), 1u);
  EXPECT_EQ(menu[0].title, "Retirer Bartholomé-Maximilien de la Fontaine");
  // Runs the menu entry's action directly. The friend left must be 222222, which shows that the
  // entry removes its own row's friend.
  menu[0].action();
  redraw();
  ASSERT_EQ(bridge().friends->size(), 1u);
  EXPECT_EQ(bridge().friends->front().code, "222222");
}

TEST_F(FriendsPanelTest, InvitingToAPartySendsTheNewRoomCode) {
  online();
  bridge().addFriend({"Ana", "222222"});
  show();
  ASSERT_EQ(model->partyBridgeIfCreated(), nullptr);
  h->tap("friends.row.party");
  ASSERT_NE(model->partyBridgeIfCreated(), nullptr);
  EXPECT_EQ(*model->island.view, AppView::party);
  // The room code comes a turn later: the first read finds none.
  EXPECT_TRUE(messages().empty());
  // The code now exists, but the next read is due only half a second after the first, so nothing
  // may have been sent yet.
  queue.runPending();
  const std::string room = *model->partyBridgeIfCreated()->code;
  ASSERT_EQ(room.size(), 6u);
  EXPECT_TRUE(messages().empty());
  advance(0.5);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0], Json({{"to", "222222"}, {"msg", {{"type", "party_request"}, {"name", "Noé"}, {"partyCode", room}}}}));
  // Longer than the ten seconds a full chain of reads takes: once the invitation is sent, the
  // chain must not send it again.
  advance(15);
  EXPECT_EQ(messages().size(), 1u);
}

TEST_F(FriendsPanelTest, ACastCodeIsSentWhenItComesAndNothingWhenItNeverDoes) {
  online();
  bridge().addFriend({"Ana", "222222"});
  show();
  h->tap("friends.row.cast");
  EXPECT_EQ(*model->island.view, AppView::cast);
  // Twenty-one reads half a second apart span 0 to 10 s, so the code set just below comes after
  // the last one.
  advance(10);
  EXPECT_TRUE(messages().empty());
  model->castBridge.code = "424242";
  advance(0.5);  // past the 21st read, 10 s after the first
  EXPECT_TRUE(messages().empty());
  // Giving up is silent: no status tells the user that no code came.
  EXPECT_FALSE(bridge().status->has_value());

  // A second press starts its own chain; the code is already there.
  model->island.view = AppView::home;
  redraw();
  h->tap("friends.row.cast");
  // Checked without advancing the clock: with the code already there, the first read succeeds
  // within the tap.
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0]["msg"], Json({{"type", "cast_request"}, {"name", "Noé"}, {"castCode", "424242"}}));
}

TEST(FriendsPanelWait, ReadsAtOnceThenEveryHalfSecondAtMostTwentyOneTimes) {
  struct Case {
    const char* name;
    int readyAtRead;  // 0: never
    int reads;
    int actions;
    double lastReadAt;
  };
  // Read n falls at (n - 1) × 0.5 s: the third at 1.0 s and the twenty-first at 10.0 s. When the
  // code never comes, all the reads are made and the action does not run.
  const Case cases[] = {{"ready at once", 1, 1, 1, 0},
                        {"ready at the third read", 3, 3, 1, 1.0},
                        {"ready at the last read", 21, 21, 1, 10.0},
                        {"never", 0, 21, 0, 10.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManualQueue queue;
    // Makes the manual queue the main queue for this scope, so each case starts on a fresh clock
    // and leaves nothing behind for the next.
    ScopedMainQueue scoped(queue);
    auto state = FriendsPanelState::create();
    int reads = 0, actions = 0;
    // Starts below zero, so a read at time 0 can be told from no read at all.
    double lastRead = -1;
    std::string got;
    state->whenReady(
        [&] {
          ++reads;
          lastRead = queue.now().count();
          // An empty string means not ready yet; the first non-empty one ends the chain and is
          // passed to the action.
          return reads == c.readyAtRead ? std::string("123456") : std::string();
        },
        FriendsPanelState::kReadyTries,
        [&](const std::string& code) {
          ++actions;
          got = code;
        });
    // Well past the last possible read at 10 s, so one read or action too many would show in the
    // counts.
    queue.advance(Seconds(30));
    EXPECT_EQ(reads, c.reads);
    EXPECT_EQ(actions, c.actions);
    EXPECT_NEAR(lastRead, c.lastReadAt, 1e-6);
    if (c.actions) {
      EXPECT_EQ(got, "123456");
    }
  }
}

TEST(FriendsPanelWait, StopsWithTheState) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  auto state = FriendsPanelState::create();
  int reads = 0;
  state->whenReady([&] { return ++reads, std::string(); }, 20, [](const std::string&) {});
  // Reads fall at 0, 0.5 and 1.0 s, which makes three by 1.1 s.
  queue.advance(Seconds(1.1));
  EXPECT_EQ(reads, 3);
  // Drops the test's only hold on the state. The queued read must neither keep the state alive nor
  // run without it, so the count stays at three.
  state.reset();
  queue.advance(Seconds(20));
  EXPECT_EQ(reads, 3);
}

TEST_F(FriendsPanelTest, TypedCodeWaitsWhileARequestIsAnswered) {
  online();
  show();
  typeInto("friends.codeField", "2222", false);
  // The request arrives while a code is half typed and hides the add row. The draft lives in the
  // panel's state, not in the drawn field, so it is there again after the refusal.
  deliver({{"type", "friend_request"}, {"name", "Ana"}, {"code", "222222"}});
  redraw();
  EXPECT_EQ(h->count("friends.addRow"), 0);
  h->tap("friends.invitation.no");
  redraw();
  EXPECT_EQ(fieldText("friends.codeField"), "2222");
  EXPECT_EQ(*view->friendsPanelState().friendCodeInput, "2222");
}

TEST_F(FriendsPanelTest, StateOutlivesCollapsingAndTabs) {
  online();
  show();
  typeInto("friends.codeField", "31", false);
  // Collapsing and then changing tabs takes the panel off the screen twice; the half-typed code
  // must survive both.
  model->island.expanded = false;
  redraw();
  model->island.view = AppView::drop;
  model->island.expanded = true;
  redraw();
  model->island.view = AppView::home;
  redraw();
  EXPECT_EQ(fieldText("friends.codeField"), "31");
}

TEST_F(FriendsPanelTest, AClickInAFieldAsksForTheKeyboard) {
  int asked = 0;
  // Hooked before the panel is drawn, so focus taken merely by showing the editor would be counted
  // too: the tap alone must account for the single call.
  view->textFields().onFocus = [&] { ++asked; };
  show();
  h->tap("friends.nameField");
  EXPECT_EQ(asked, 1);
}

TEST_F(FriendsPanelTest, RoomyVariantIsWider) {
  online();
  // The flag picks the variant: false gives the roomy panel, 130 points wide, and true the
  // 120-point one that the first test finds in the island.
  TestHost t([this](BuildContext&) { return view->friendsPanel(false); }, {200, 200});
  t.update();
  EXPECT_EQ(t.frame("friends").width, 130);
  TestHost c([this](BuildContext&) { return view->friendsPanel(true); }, {200, 200});
  c.update();
  EXPECT_EQ(c.frame("friends").width, 120);
}

}  // namespace

namespace {

// Renders of each state, written to $BRIMLET_RENDER_DIR when set (for a
// look), with the pixels that tell the state apart checked here.
TEST_F(FriendsPanelTest, RendersOfEachState) {
  // Without the variable no picture is written, but the pixel checks below still run.
  const char* dir = std::getenv("BRIMLET_RENDER_DIR");
  // Counts the pixels in a rectangle that satisfy the test. Frames are in points and the bitmap in
  // pixels, hence the scale: at 2, a rectangle at x 10 and 5 wide covers columns 20 to 29.
  auto lit = [](const Bitmap& b, Rect r, const std::function<bool(Rgba8)>& pred) {
    int n = 0;
    const double s = b.scale();
    for (int y = int(r.y * s); y < int((r.y + r.height) * s); ++y)
      for (int x = int(r.x * s); x < int((r.x + r.width) * s); ++x)
        if (pred(b.pixel(x, y))) ++n;
    return n;
  };
  auto light = [](Rgba8 p) { return p.r > 90 && p.g > 90 && p.b > 90; };
  auto green = [](Rgba8 p) { return p.g > 150 && p.r < 120 && p.b < 140; };
  // Drawn before online() gives the user a name, so that the first shot catches the first-use
  // state.
  h = host({kHostW, kHostH}, 2);
  auto shot = [&](const char* name) -> const Bitmap& {
    const Bitmap& b = settle(*h, 0.5);
    if (dir) b.writePng(std::string(dir) + "/friends-" + name + ".png");
    return b;
  };
  {
    const Bitmap& b = shot("first-use");
    // Counts opaque pixels that are not close to black, so an undrawn button on the dark
    // background fails.
    EXPECT_GT(lit(b, h->frame("friends.save"), [&](Rgba8 p) { return p.a > 200 && !(p.r < 20 && p.g < 20 && p.b < 20); }), 10);
  }
  online();
  {
    const Bitmap& b = shot("normal-hint");
    EXPECT_GT(lit(b, h->frame("friends.dot"), green), 4);
    EXPECT_GT(lit(b, h->frame("friends.rename"), light), 4);  // the pencil is drawn
    EXPECT_GT(lit(b, h->frame("friends.add"), [](Rgba8 p) { return p.a > 200 && (p.r > 60 || p.g > 60 || p.b > 60); }), 10);
  }
  h->tap("friends.rename");
  shot("renaming");
  // Closes the editor again, so the next shot shows the friend rows and the status without it.
  h->tap("friends.rename");
  // Spelling out std::pair in the first element lets the list's type be deduced; the bare braces
  // after it convert to that type.
  for (const auto& [name, code] : {std::pair{"Ana", "222222"}, {"Bob", "333333"}, {"Bartholomé-Maximilien", "444444"}})
    bridge().addFriend({name, code});
  bridge().sendFriendRequest("12");
  {
    const Bitmap& b = shot("friends-status");
    EXPECT_GT(lit(b, h->frame("friends.status"), light), 10);
    auto casts = h->host().findByTag("friends.row.cast");
    ASSERT_FALSE(casts.empty());
    EXPECT_GT(lit(b, casts[0]->frame(), light), 4);  // "play.display"
  }
  bridge().incomingPartner = {{"p1", "Eve", "666666", true, std::string(16, 'a'), false}};
  deliver({{"type", "friend_request"}, {"name", "Léa"}, {"code", "555555"}});
  deliver({{"type", "cast_request"}, {"name", "Cy"}, {"castCode", "777777"}});
  deliver({{"type", "party_request"}, {"name", "Dee"}, {"partyCode", "888888"}});
  // These names follow the order in which the panel shows its pending items. Each refusal at the
  // end of the loop uncovers the next one, so reordering them would only mislabel the pictures.
  for (const char* name : {"partner", "request", "cast", "party"}) {
    const Bitmap& b = shot(name);
    EXPECT_GT(lit(b, h->frame("friends.invitation.text"), light), 10) << name;
    h->tap("friends.invitation.no");
  }
}

}  // namespace
