/*
 * Builds the friends column and carries its clicks to the bridges. The header sits above one of
 * three contents: the name editor, a single waiting invitation, or the add row with the status and
 * the friends. The name editor and the add row share one draft, friendCodeInput, so whatever
 * switches between them has to reset it. Button actions run after the panel value that built them
 * may be gone, so they hold a copy of the panel or pointers to the bridges, never this. Inviting a
 * friend starts hosting at once and sends the code when it is there.
 */
#include "island/views/FriendsPanel.h"

#include "base/Text.h"

namespace brim {

using namespace ui;

namespace {

constexpr Color kGreen = Color::rgb(0.20, 0.78, 0.35);

// The measures that differ between the two panel sizes: the text size, the gap between the
// column's parts, the column's width and the gap between friends.
struct Variant {
  double fs, mainSpacing, width, listSpacing;
};
constexpr Variant kCompact{9, 6, 120, 4};
constexpr Variant kRoomy{10, 8, 130, 6};

// The label builder owns its title and style, since it can run after this call has returned.
View plainTextButton(std::function<void()> action, std::string title, TextStyle style) {
  return Button(std::move(action), [title = std::move(title), style](const ButtonState&) { return Text(title, style); });
}

View symbolButton(std::function<void()> action, std::string symbol, double size, Color color) {
  return Button(std::move(action),
                [symbol = std::move(symbol), size, color](const ButtonState&) { return Symbol(symbol, size, color); });
}

}  // namespace

View FriendsPanel::body(bool compact) const {
  const Variant v = compact ? kCompact : kRoomy;
  std::vector<View> stack{header()};
  for (View& part : content(v.fs, v.listSpacing)) stack.push_back(std::move(part));
  // The width is fixed at both ends while the height may grow, so the column fills the room it
  // gets and its parts stay at the top left.
  return VStack(std::move(stack), v.mainSpacing, HAlign::leading)
      .frame(FlexFrame{v.width, v.width, std::nullopt, kUnbounded, Alignment::topLeading()})
      .tag("friends");
}

View FriendsPanel::header() const {
  FriendBridge& b = in_.friendBridge;
  const std::string& name = *b.myName;
  // The title takes its width before the spacer does: beside the code it
  // would otherwise lose its end.
  std::vector<View> row{
      Text("Amis", TextStyle{Font::system(11, Font::bold), Color::white(0.45)}).layoutPriority(1).tag("friends.title")};
  // Without a name there is no account to show: the dot, the code and the rename button are left
  // out, and the content below is the name editor.
  if (!name.empty()) {
    const bool online = *b.online;
    row.push_back(Circle(online ? kGreen : Color::white(0.25))
                      .frame(5, 5)
                      .help(online ? "Connecté" : "Hors ligne : reconnexion…")
                      .tag("friends.dot"));
  }
  row.push_back(Spacer());
  if (!name.empty()) {
    // The own code: a read-only field, so it can be selected and copied,
    // sized by the code's own text.
    const TextStyle codeStyle{Font::system(9, Font::medium), Color::white(0.35)};
    TextField& own = in_.fields.field("friends.myCode", TextFieldStyle{"", codeStyle.font, codeStyle.color, false});
    own.setText(*b.myCode);
    // This text is invisible and only lends its size; the field laid over it is what shows the
    // code.
    row.push_back(Text(*b.myCode, codeStyle)
                      .fixedSize()
                      .opacity(0)
                      .padding(EdgeInsets{0, 0, 0, 1})
                      .overlay(own.view())
                      .help("Ton code ami : donne-le à tes amis")
                      .tag("friends.myCode"));
    const bool renaming = *in_.state->renaming;
    auto state = in_.state;
    row.push_back(symbolButton(
                      [state, &b] {
                        // The draft changes before the flag flips, while the flag still tells the
                        // direction: the current name on the way into renaming, empty on the way
                        // out, so that a half-edited name does not turn up in the friend code
                        // field.
                        state->friendCodeInput = *state->renaming ? std::string() : *b.myName;
                        state->renaming = !*state->renaming;
                      },
                      renaming ? "xmark" : "pencil", 8, Color::white(0.45))
                      .help(renaming ? "Annuler" : "Changer ton nom (" + name + ")")
                      .tag("friends.rename"));
  }
  return HStack(std::move(row), 4).tag("friends.header");
}

// Ties the field kept under this id to the shared draft. Each build puts the draft into the field,
// and typing goes back through onChange. The submit action is replaced on each build as well, so
// it uses the latest panel copy.
View FriendsPanel::boundField(const std::string& id, const TextFieldStyle& style, std::function<void()> submit) const {
  TextField& field = in_.fields.field(id, style);
  field.setText(*in_.state->friendCodeInput);
  // Weak, so that a field kept longer than the panel's state neither keeps that state alive nor
  // writes to it.
  std::weak_ptr<FriendsPanelState> state = in_.state;
  field.onChange = [state](const std::string& text) {
    if (auto s = state.lock()) s->friendCodeInput = text;
  };
  field.onSubmit = std::move(submit);
  return field.view().padding(4).background(RoundedRectangle(4, Color::white(0.1))).tag(id);
}

// Serves both the first name and a rename; only the button's label tells them apart. Return and
// the button take the same path through saveFriendName.
View FriendsPanel::nameEditor() const {
  const FriendsPanel panel = *this;
  const bool renaming = *in_.state->renaming;
  return VStack({boundField("friends.nameField", TextFieldStyle{"Ton nom...", Font::system(11), Color::white()},
                            [panel] { panel.saveFriendName(); }),
                 plainTextButton([panel] { panel.saveFriendName(); }, renaming ? "Enregistrer" : "Configurer",
                                 TextStyle{Font::system(10, Font::bold), in_.accent})
                     .tag("friends.save")},
                4, HAlign::leading)
      .tag("friends.nameEditor");
}

View FriendsPanel::invitation(const std::string& text, const std::string& ok, double fs, std::function<void()> yes,
                              std::function<void()> no) const {
  return VStack({Text(text, TextStyle{Font::system(fs), Color::white(), 2}).fixedSize(false, true).tag("friends.invitation.text"),
                 HStack({plainTextButton(std::move(yes), ok, TextStyle{Font::system(fs, Font::bold), in_.accent})
                             .tag("friends.invitation.ok"),
                         plainTextButton(std::move(no), "Refuser", TextStyle{Font::system(fs, Font::bold), Color::white(0.5)})
                             .tag("friends.invitation.no")})},
                3, HAlign::leading)
      .padding(5)
      .background(RoundedRectangle(5, Color::white(0.1)))
      .tag("friends.invitation");
}

// Gives the one invitation to show, or none, which lets the normal column appear. The order is
// fixed: Nuvelo partners, friend requests, casts, then parties. Once the first entry leaves its
// list, the next build shows the one after it.
std::optional<View> FriendsPanel::pending(double fs) const {
  FriendBridge* b = &in_.friendBridge;
  if (!b->incomingPartner->empty()) {
    // A copy, because the buttons use it later, when the list may have changed.
    const auto r = b->incomingPartner->front();
    const std::string who = r.name.empty() ? "Quelqu'un" : r.name;
    return invitation(
        who + " veut partager Nuvelo avec toi", "Accepter", fs, [b, r] { b->acceptPartner(r); },
        [b, r] { b->declinePartner(r); });
  }
  if (!b->incomingRequests->empty()) {
    const auto r = b->incomingRequests->front();
    return invitation(
        r.name + " veut être ton ami", "Accepter", fs, [b, r] { b->accept(r); }, [b, r] { b->decline(r); });
  }
  // Shortens a copy and assigns it back, so that observers hear of the change. The list may have
  // been emptied between drawing the buttons and the click, hence the check. Refusing a cast does
  // nothing more than this.
  auto dropFirstCast = [b] {
    auto list = *b->incomingCast;
    if (list.empty()) return;
    list.erase(list.begin());
    b->incomingCast = std::move(list);
  };
  auto dropFirstParty = [b] {
    auto list = *b->incomingParty;
    if (list.empty()) return;
    list.erase(list.begin());
    b->incomingParty = std::move(list);
  };
  if (!b->incomingCast->empty()) {
    const auto c = b->incomingCast->front();
    CastBridge* cast = &in_.castBridge;
    IslandState* island = &in_.island;
    // Accepting joins with the code from the copy, moves the island to the cast view and only then
    // drops the invitation.
    return invitation(
        c.friendName + " partage son écran", "Regarder", fs,
        [cast, island, c, dropFirstCast] {
          cast->join(c.castCode);
          island->view = AppView::cast;
          dropFirstCast();
        },
        dropFirstCast);
  }
  if (!b->incomingParty->empty()) {
    const auto p = b->incomingParty->front();
    // The getter is copied and called only on acceptance, so that drawing an invitation does not
    // ask for the party bridge.
    auto party = in_.partyBridge;
    IslandState* island = &in_.island;
    return invitation(
        p.friendName + " lance une VeyParty", "Écouter", fs,
        [party, island, p, dropFirstParty] {
          party().join(p.partyCode);
          island->view = AppView::party;
          dropFirstParty();
        },
        dropFirstParty);
  }
  return std::nullopt;
}

View FriendsPanel::addRow() const {
  const FriendsPanel panel = *this;
  return HStack({boundField("friends.codeField", TextFieldStyle{"Code ami", Font::system(10), Color::white()},
                            [panel] { panel.addFriendCode(); }),
                 symbolButton([panel] { panel.addFriendCode(); }, "plus.circle.fill", Font{}.size, in_.accent)
                     .help("Envoyer une demande d'ami")
                     .tag("friends.add")},
                4)
      .tag("friends.addRow");
}

// The actions hold their own copy of the friend, as the list may change before a click. The
// rectangular content shape makes the gap between name and buttons part of the row for the context
// menu, and the friend's code as id keeps a row's identity when others come or go.
View FriendsPanel::friendRow(const FriendBridge::Friend& f) const {
  const FriendsPanel panel = *this;
  FriendBridge* b = &in_.friendBridge;
  return HStack({Text(f.name, TextStyle{Font::system(11), Color::white(), 1}).tag("friends.row.name"), Spacer(),
                 HStack({symbolButton([panel, f] { panel.inviteToParty(f); }, "music.note", 10, Color::white(0.6))
                             .help("Inviter à une VeyParty")
                             .tag("friends.row.party"),
                         symbolButton([panel, f] { panel.inviteToCast(f); }, "play.display", 10, Color::white(0.6))
                             .help("Partager ton écran avec cet ami")
                             .tag("friends.row.cast")},
                        8)})
      .contentShape(Shape::rect())
      .contextMenu({{"Retirer " + f.name, [b, f] { b->removeFriend(f); }}})
      .id(f.code)
      .tag("friends.row");
}

std::vector<View> FriendsPanel::content(double fs, double listSpacing) const {
  FriendBridge& b = in_.friendBridge;
  // The name comes before everything else: while it is missing or being changed, waiting
  // invitations stay hidden.
  if (b.myName->empty() || *in_.state->renaming) return {nameEditor()};
  if (auto p = pending(fs)) return {*p};
  std::vector<View> column{addRow()};
  const auto& status = *b.status;
  if (status)
    column.push_back(
        // Three lines, not two: at 9 points the channel's longest message
        // needs three in the panel's 120.
        Text(*status, TextStyle{Font::system(fs), Color::white(0.6), kStatusLines}).fixedSize(false, true).tag("friends.status"));
  std::vector<View> list;
  // The hint gives way to a status message, so an empty list never shows both.
  if (b.friends->empty() && !status)
    list.push_back(Text("Entre le code d'un ami pour l'ajouter.", TextStyle{Font::system(fs), Color::white(0.35), 0})
                       .fixedSize(false, true)
                       .tag("friends.hint"));
  for (const auto& f : *b.friends) list.push_back(friendRow(f));
  // The scroll view takes the height left under the add row and the status, so a long list scrolls
  // instead of stretching the panel.
  column.push_back(ScrollView(VStack(std::move(list), listSpacing, HAlign::leading))
                       .frame(FlexFrame{std::nullopt, kUnbounded, std::nullopt, kUnbounded, Alignment::topLeading()})
                       .tag("friends.list"));
  return column;
}

void FriendsPanel::saveFriendName() const {
  const std::string name = trimUnicodeWhitespace(*in_.state->friendCodeInput);
  // A name of only spaces is ignored and the editor stays open with its draft.
  if (name.empty()) return;
  in_.friendBridge.saveName(name);
  // The draft is emptied as the editor closes, because the code field that follows shows the same
  // draft.
  in_.state->friendCodeInput = "";
  in_.state->renaming = false;
}

void FriendsPanel::addFriendCode() const {
  // Copied first, since the draft is cleared below. The text goes to the bridge as typed, without
  // trimming.
  const std::string typed = *in_.state->friendCodeInput;
  if (typed.empty()) return;
  in_.friendBridge.sendFriendRequest(typed);
  in_.state->friendCodeInput = "";
}

// Hosting starts and the view changes at once, but the party code may come later, so the request
// waits in whenReady, limited by kReadyTries. The party bridge is held by reference and must
// outlive that wait. The friend's code is copied because f may end with the row that was clicked.
void FriendsPanel::inviteToParty(const FriendBridge::Friend& f) const {
  PartyBridge& party = in_.partyBridge();
  party.host();
  in_.island.view = AppView::party;
  FriendBridge* b = &in_.friendBridge;
  const std::string code = f.code;
  in_.state->whenReady([&party] { return *party.code; }, FriendsPanelState::kReadyTries,
                       [b, code](const std::string& partyCode) { b->sendPartyRequest(code, partyCode); });
}

// The same path as a party invitation, with the cast bridge: host, show the cast view, then send
// the cast code to the friend once it can be read.
void FriendsPanel::inviteToCast(const FriendBridge::Friend& f) const {
  CastBridge& cast = in_.castBridge;
  cast.host();
  in_.island.view = AppView::cast;
  FriendBridge* b = &in_.friendBridge;
  const std::string code = f.code;
  in_.state->whenReady([&cast] { return *cast.code; }, FriendsPanelState::kReadyTries,
                       [b, code](const std::string& castCode) { b->sendCastRequest(code, castCode); });
}

}  // namespace brim
