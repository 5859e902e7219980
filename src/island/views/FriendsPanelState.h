#pragma once
// The friends panel's own view state, kept by the island view for as long
// as it lives (so it survives the island collapsing and every tab switch):
// the one text buffer both of its fields are bound to, whether the name is
// being changed, and the waits for a cast or party code. Its own observable,
// so that the host rebuilds when it changes. Main thread only.
#include "base/MainQueue.h"
#include "base/Published.h"

#include <functional>
#include <memory>
#include <string>

namespace brim {

class FriendsPanelState : public ObservableObject, public std::enable_shared_from_this<FriendsPanelState> {
 public:
  static constexpr int kReadyTries = 20;
  static constexpr Seconds kReadyInterval{0.5};

  static std::shared_ptr<FriendsPanelState> create() { return std::shared_ptr<FriendsPanelState>(new FriendsPanelState()); }

  // The name being typed while the name editor shows, else the code typed
  // in the add field.
  Published<std::string> friendCodeInput{this, ""};
  Published<bool> renaming{this, false};

  // Reads at once, then every 0.5 s while the reader gives "" and tries
  // remain; hands the first non-empty read to the action (at most once).
  // The chain ends silently when no code came, or when this state is gone.
  void whenReady(std::function<std::string()> reader, int tries, std::function<void(const std::string&)> action);

 private:
  FriendsPanelState() = default;
};

}  // namespace brim
