#include "friends/FriendBridge.h"

namespace brim {

FriendBridge& FriendBridge::shared() {
  static auto* bridge = new FriendBridge();  // process-wide, never released
  return *bridge;
}

void FriendBridge::sendTavoliLove(std::function<void(bool)> done) {
  if (!tavoli.get()) {
    if (done) done(false);
    return;
  }
  ++loveTaps_;
  // Not connected to a relay yet: the tap is not delivered.
  if (done) done(false);
}

}  // namespace brim
