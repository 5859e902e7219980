// The idle home: the mascot with its greeting and love taps, the two newest
// notices, the friends panel's place and the update banner.
#include "island/IslandView.h"
#include "island/VeyCharacter.h"

#include <array>
#include <random>

namespace brim {

using namespace ui;

namespace {

constexpr Color kPink = Color::rgb(1, 0.55, 0.65);
constexpr double kWave = 2.6;
// In seconds. A tap counts only while it is no older than this: taps at 0, 0.7 and 1.4 s make
// three, while with taps at 0, 0.7 and 1.8 s the first has dropped out.
constexpr double kLoveWindow = 1.5;
constexpr double kLoveTextShown = 3.0;

// The two halves around the name, each carrying its own spaces and punctuation, since greetings()
// joins them as they stand.
struct Greeting {
  const char* before;
  const char* after;
};
// Keep the count in the type equal to the number of entries: one entry too many does not compile,
// but one too few leaves null pointers that greetings() would then append.
constexpr std::array<Greeting, 11> kGreetings{{{"Hey ", " !"},
                                               {"Salut ", " !"},
                                               {"Yo ", " !"},
                                               {"Bonjour ", " 👋"},
                                               {"Prêt ", " ?"},
                                               {"Coucou ", ""},
                                               {"En forme ", " ?"},
                                               {"Quoi de neuf ", " ?"},
                                               {"Au rapport ", " 🫡"},
                                               {"Toujours là ", " !"},
                                               {"Opérationnel ", " ✨"}}};

// Seeded once, on the first call; later draws continue the same sequence. The draws take no lock,
// so they belong on the main thread like the view itself.
std::mt19937& randomEngine() {
  static std::mt19937 engine{std::random_device{}()};
  return engine;
}

}  // namespace

// Keeps the table's order and stands "l'ami" in for an empty name, so the first entry then reads
// "Hey l'ami !".
std::vector<std::string> IslandView::greetings(const std::string& myName) {
  const std::string name = myName.empty() ? "l'ami" : myName;
  std::vector<std::string> all;
  for (const Greeting& g : kGreetings) all.push_back(g.before + name + g.after);
  return all;
}

void IslandView::generateGreeting(BuildContext&) {
  auto all = greetings(*friendBridge_.myName);
  // Both bounds are included, so eleven greetings give 0 to 10. The list must not be empty, or
  // size() - 1 would wrap around to a huge index.
  std::uniform_int_distribution<std::size_t> pick(0, all.size() - 1);
  state_->greeting = all[pick(randomEngine())];
}

void IslandView::triggerWave(BuildContext&) { wave(); }

void IslandView::wave() {
  // Without this, the timer of an earlier wave would cut the new one short: calls at 0 and 2 s end
  // the wave at 4.6 s, not at 2.6 s.
  state_->waveTask.cancel();
  state_->waving = true;
  // The timer may fire after the view and its state are gone; the weak pointer then locks to null
  // and nothing is written.
  std::weak_ptr<HomeState> weak = state_;
  state_->waveTask = MainQueue::main().after(Seconds(kWave), [weak] {
    if (auto s = weak.lock()) s->waving = false;
  });
}

// With a partner, a tap always waves, and the third one inside the window also sends the love
// message.
void IslandView::mascotTapped() {
  if (!friendBridge_.tavoli->has_value()) return;  // without a partner a tap does nothing
  wave();
  const WallTime now = MainQueue::main().wallNow();
  auto& taps = state_->loveTaps;
  taps.push_back(now);
  // The new tap is already in the list with an age of zero, so the size tested next includes it.
  std::erase_if(taps, [now](WallTime t) { return std::chrono::duration<double>(now - t).count() > kLoveWindow; });
  if (taps.size() < 3) return;
  // Starting from nothing means a fourth quick tap sends no second message; that takes three fresh
  // taps.
  taps.clear();
  std::weak_ptr<HomeState> weak = state_;
  FriendBridge* bridge = &friendBridge_;  // process-wide, never released
  // Copied now because the partner may be gone when the answer comes; the callback prefers the
  // name current at that time and falls back to this one.
  const std::string tapped = (*friendBridge_.tavoli)->name;
  friendBridge_.sendTavoliLove([weak, bridge, tapped](bool delivered) {
    auto s = weak.lock();
    if (!s) return;
    const std::string name = bridge->tavoli->has_value() ? (*bridge->tavoli)->name : tapped;
    s->loveText = delivered ? "💕 Envoyé à " + name : "💌 Dès que " + name + " est en ligne";
    // Each confirmation clears whatever text stands 3 s later.
    std::erase_if(s->loveClears, [](const Timer& t) { return !t.active(); });
    // Earlier timers stay armed. With confirmations at 0 and 2 s, the second text goes at 3 s,
    // after one second on screen, and the timer at 5 s finds nothing left to clear.
    s->loveClears.push_back(MainQueue::main().after(Seconds(kLoveTextShown), [weak] {
      if (auto s = weak.lock()) s->loveText = std::nullopt;
    }));
  });
}

View IslandView::friendsPanelPlace() {
  // Exactly 120 wide and as tall as the row allows, so the notices column gets the same width
  // whatever the panel holds.
  return EmptyView().frame(FlexFrame{120, 120, std::nullopt, kUnbounded, Alignment::topLeading()}).tag("friendsPanel");
}

View IslandView::updateBanner() {
  const auto& version = *updater_.updateAvailable;
  if (!version) return EmptyView();
  // The button's action runs after this function has returned, so it captures the updater's
  // address and not a local reference.
  AutoUpdater* updater = &updater_;
  const Color a = accent();
  const std::string label = *updater_.isUpdating ? "Installation..." : "Mettre à jour";
  return HStack({Text("Une mise à jour (v" + *version + ") est disponible !", TextStyle{Font::system(11, Font::bold), Color::white()})
                     .layoutPriority(1)
                     .tag("update.text"),
                 Spacer(),
                 Button([updater] { updater->installUpdate(); },
                        [label, a](const ButtonState&) {
                          return Text(label, TextStyle{Font::system(11, Font::bold), a})
                              .padding(EdgeInsets{4, 8, 4, 8})
                              .background(RoundedRectangle(6, a.opacity(0.15)));
                        })
                     .tag("update.button")})
      .padding(EdgeInsets{0, 22, 6, 22})
      .tag("update");
}

View IslandView::idleHome(BuildContext&) {
  const Color a = accent();
  const bool waves = waving();
  // Going into the wave eases out over 0.2 s, coming back eases in over 0.25 s. The flag is read
  // once above so that the pose and its animation key agree within one build.
  const Animation waveAnimation = waves ? Animation::easeOut(0.2) : Animation::easeIn(0.25);
  View top;
  // While a file hovers, the prompt takes the place of the mascot column, the notices and the
  // friends panel, and the mascot here has no tap handler.
  if (*model_.dropHover) {
    top = VStack({VeyCharacter(screens_, mood(), a, 60, waves).body().frame(60, 60).animation(waveAnimation, waves).padding(EdgeInsets{4, 0, -2, 0}),
                  Text("Dépose ton fichier", TextStyle{Font::system(13, Font::semibold), Color::white()}).padding(EdgeInsets::horizontal(24)),
                  Text(greeting(), TextStyle{Font::system(11), Color::white(0.45)}).tag("greeting")},
                 0)
              .tag("dropPrompt");
  } else {
    // A love text takes the greeting's place in the same line, so the layout keeps its two rows;
    // the greeting returns once the text is cleared.
    const bool love = loveText().has_value();
    const TextStyle lineStyle{Font::system(10, Font::semibold), love ? kPink : Color::white(0.6), 1, 0.8};
    View mascot = VStack({VeyCharacter(screens_, mood(), a, 54, waves).body().frame(54, 54).animation(waveAnimation, waves),
                          Text(love ? *loveText() : greeting(), lineStyle).tag(love ? "loveText" : "greeting")},
                         -2)
                      .frame(80, std::nullopt)
                      .contentShape(Shape::rect())
                      .onTapGesture([this] { mascotTapped(); })  // the host lives inside this view's lifetime
                      .tag("mascot")
                      .id("mascot")
                      .transition(Transition::move(Edge::leading).combined(Transition::opacity()));

    const auto& list = *model_.notifications;
    std::vector<View> notices{notifHeader(11)};
    if (list.empty())
      notices.push_back(Text("Aucune notification", TextStyle{Font::system(11), Color::white(0.35)}).tag("notices.none"));
    // Takes the front of the list, which therefore has to be ordered newest first. The notice's
    // own id ties a row to its notice, not to its position.
    for (std::size_t i = 0; i < list.size() && i < 2; ++i) notices.push_back(notifRow(list[i], 11).id(list[i].id));
    notices.push_back(Spacer(0));
    // The animation is keyed on the length of the whole list, not on the two rows shown, so a
    // sixth notice triggers it while a changed text in an existing one does not.
    View column = VStack(std::move(notices), 6, HAlign::leading)
                      .frame(FlexFrame{std::nullopt, kUnbounded, std::nullopt, kUnbounded, Alignment::topLeading()})
                      .animation(Animation::easeOut(0.2), double(list.size()))
                      .tag("notices");

    top = HStack({mascot, column, friendsPanelPlace()}, 16).padding(EdgeInsets{12, 22, 4, 22});
  }
  // The spacer takes the spare height and holds the update banner at the bottom; without an update
  // that place is an empty view.
  return VStack({top, Spacer(4), updateBanner()}, 0).tag("idleHome");
}

}  // namespace brim
