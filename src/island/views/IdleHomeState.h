#pragma once
// The idle home's own view state: the greeting, the mascot's wave and the
// love-tap confirmation, with what changes them. Its own observable, so that
// the host rebuilds when a delayed change lands; delayed work holds it
// weakly. Main thread only.
#include "base/MainQueue.h"
#include "base/Published.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brim {

class FriendBridge;

class IdleHomeState : public ObservableObject, public std::enable_shared_from_this<IdleHomeState> {
 public:
  static constexpr double kWave = 2.6;
  static constexpr double kLoveWindow = 1.5;
  static constexpr double kLoveTextShown = 3.0;

  static std::shared_ptr<IdleHomeState> create() { return std::shared_ptr<IdleHomeState>(new IdleHomeState()); }

  Published<std::string> greeting{this, "Salut !"};
  Published<bool> waving{this, false};
  Published<std::optional<std::string>> loveText{this, std::nullopt};

  // The eleven greetings for a display name.
  static std::vector<std::string> greetings(const std::string& myName);
  // One of them at random.
  void generateGreeting(const std::string& myName);
  // Starts or prolongs the mascot's wave (2.6 s after the last call).
  void wave();
  // A tap on the mascot: with a partner, a wave, and three taps within
  // 1.5 s send a love tap whose outcome shows for 3 s.
  void mascotTapped(FriendBridge& friends);

 private:
  IdleHomeState() = default;

  std::vector<WallTime> loveTaps_;
  Timer waveTask_;
  std::vector<Timer> loveClears_;  // each confirmation clears itself 3 s later
};

}  // namespace brim
