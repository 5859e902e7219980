#pragma once
#include "base/ManualQueue.h"

#include <functional>

namespace brim::test {

// Steps virtual time until pred holds, letting each small step wait a while
// in real time for the bus, the store and the file watch: on a loaded machine
// their answers take a while, and a step must not move the clock past what
// has not arrived yet.
inline bool pumpBus(ManualQueue& queue, const std::function<bool()>& pred) {
  constexpr Seconds kStepWait{1};
  for (int i = 0; i < 60; ++i) {
    if (queue.runUntil(pred, kStepWait)) return true;
    queue.advance(Seconds(0.05));
  }
  return pred();
}

}  // namespace brim::test
