#pragma once
// Whether the host of a page could be reached now, found without connecting
// to it: its name resolves and a route leads there. A host that a proxy would
// be asked for counts as reachable, since the proxy resolves it.
//
// Main thread only; answers come on a later turn of the main queue.
#include "base/MainQueue.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace brim {

class Reachability {
 public:
  virtual ~Reachability() = default;
  // done(false) only when the host surely cannot be reached; any doubt answers true.
  // No answer comes once the object is gone.
  virtual void check(const std::string& url, std::function<void(bool)> done) = 0;
};

// Test double: keeps the URLs asked about and answers `reachable` on the
// next turn, or, while `holding`, when the test calls answer().
class FakeReachability final : public Reachability {
 public:
  bool reachable = true;
  bool holding = false;
  std::vector<std::string> asked;
  void check(const std::string& url, std::function<void(bool)> done) override {
    asked.push_back(url);
    if (holding)
      held_.push_back(std::move(done));
    else
      MainQueue::main().post([r = reachable, done = std::move(done)] { done(r); });
  }
  // Answers the questions held so far, now.
  void answer() {
    for (auto& done : std::exchange(held_, {})) done(reachable);
  }

 private:
  std::vector<std::function<void(bool)>> held_;
};

}  // namespace brim
