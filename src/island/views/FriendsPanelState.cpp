#include "island/views/FriendsPanelState.h"

namespace brim {

void FriendsPanelState::whenReady(std::function<std::string()> reader, int tries,
                                  std::function<void(const std::string&)> action) {
  BRIM_ASSERT_MAIN();
  const std::string code = reader();
  if (!code.empty()) {
    action(code);
    return;
  }
  if (tries <= 0) return;
  // The chain goes on when the panel leaves the screen; it holds the state
  // weakly, so it stops with the island view.
  MainQueue::main()
      .after(kReadyInterval, weakly(shared_from_this(),
                                    [reader = std::move(reader), tries, action = std::move(action)](FriendsPanelState& s) {
                                      s.whenReady(reader, tries - 1, action);
                                    }))
      .detach();
}

}  // namespace brim
