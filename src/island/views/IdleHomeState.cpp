/*
 * Feeds the idle home's published fields from taps, timers and a random pick. A mascot tap starts
 * a wave and is counted; the third tap inside the window sends a love tap, whose reply sets a text
 * that a timer removes. The timers are members, so they end with the state, while the bridge's
 * reply holds the state weakly because it may come later.
 */
#include "island/views/IdleHomeState.h"

#include "friends/FriendBridge.h"

#include <array>
#include <random>

namespace brim {

namespace {

struct Greeting {
  const char* before;
  const char* after;
};
// The spaces belong to the parts, as the name is joined on as it is: an empty name gives "Hey
// l'ami !".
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

// Seeded once, on first use, then shared by later picks.
std::mt19937& randomEngine() {
  static std::mt19937 engine{std::random_device{}()};
  return engine;
}

}  // namespace

std::vector<std::string> IdleHomeState::greetings(const std::string& myName) {
  const std::string name = myName.empty() ? "l'ami" : myName;
  std::vector<std::string> all;
  for (const Greeting& g : kGreetings) all.push_back(g.before + name + g.after);
  return all;
}

void IdleHomeState::generateGreeting(const std::string& myName) {
  auto all = greetings(myName);
  // Both bounds are inclusive, so eleven greetings give indices 0 to 10. An empty table would make
  // size() - 1 wrap round.
  std::uniform_int_distribution<std::size_t> pick(0, all.size() - 1);
  greeting = all[pick(randomEngine())];
}

void IdleHomeState::wave() {
  // Without the cancel, an earlier timer would cut a prolonged wave short: calls at 0 s and 1 s
  // end it at 3.6 s.
  waveTask_.cancel();
  waving = true;
  // The timer dies with the state, so its callback may use `this`.
  waveTask_ = MainQueue::main().after(Seconds(kWave), [this] { waving = false; });
}

void IdleHomeState::mascotTapped(FriendBridge& friends) {
  if (!friends.tavoli->has_value()) return;  // without a partner a tap does nothing
  wave();
  const WallTime now = MainQueue::main().wallNow();
  loveTaps_.push_back(now);
  // Taps at 0, 0.7 and 1.4 s count as three; with the last at 1.6 s the first has expired and two
  // remain.
  std::erase_if(loveTaps_, [now](WallTime t) { return std::chrono::duration<double>(now - t).count() > kLoveWindow; });
  if (loveTaps_.size() < 3) return;
  // Starting from zero makes the next love tap need three new taps.
  loveTaps_.clear();
  FriendBridge* bridge = &friends;  // outlives every view of the island
  // Kept for the reply, by which time the partner may be unset; a current name is preferred there.
  const std::string tapped = (*friends.tavoli)->name;
  friends.sendTavoliLove(weakly(shared_from_this(), [bridge, tapped](IdleHomeState& s, bool delivered) {
    const std::string name = bridge->tavoli->has_value() ? (*bridge->tavoli)->name : tapped;
    s.loveText = delivered ? "💕 Envoyé à " + name : "💌 Dès que " + name + " est en ligne";
    // Each confirmation clears whatever text stands 3 s later.
    std::erase_if(s.loveClears_, [](const Timer& t) { return !t.active(); });
    // The timer dies with the state, so its callback may use it.
    s.loveClears_.push_back(MainQueue::main().after(Seconds(kLoveTextShown), [state = &s] { state->loveText = std::nullopt; }));
  }));
}

}  // namespace brim
