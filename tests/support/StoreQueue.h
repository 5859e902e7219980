#pragma once
// Waits until the notification store's queue has run what was given to it,
// then runs on the main queue what those jobs posted (the feed's connect
// result, for instance).
#include "base/ManualQueue.h"
#include "base/WorkQueue.h"

#include <future>

namespace brim::test {

inline void drainStoreQueue(ManualQueue& queue) {
  std::promise<void> done;
  WorkQueue::named("vey.notifs").async([&done] { done.set_value(); });
  done.get_future().wait();
  queue.runPending();
}

}  // namespace brim::test
