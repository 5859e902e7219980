#pragma once
// The channel between the maker's applications of one user: named messages
// with a small dictionary of values, posted to every listener at once, and
// the news that a sibling application quit.
//
// Main thread only: handlers run on the main thread.
#include "base/Published.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace brim {

using SuiteValue = std::variant<bool, std::int64_t, double, std::string>;
using SuiteInfo = std::map<std::string, SuiteValue>;

class SuiteBus {
 public:
  virtual ~SuiteBus() = default;
  // Posts a message to every listener; nothing waits for an answer.
  virtual void post(const std::string& name, const SuiteInfo& info) = 0;
  // Every message posted by anyone (this program included), by name.
  virtual Subscription observe(std::function<void(const std::string& name, const SuiteInfo& info)> handler) = 0;
  // An application identified by `appID` has quit.
  virtual Subscription observeQuit(const std::vector<std::string>& appIDs,
                                   std::function<void(const std::string& appID)> handler) = 0;
};

// Test double: records posts; the test delivers messages and quits.
class FakeSuiteBus final : public SuiteBus {
 public:
  struct Post {
    std::string name;
    SuiteInfo info;
  };
  std::vector<Post> posts;

  void post(const std::string& name, const SuiteInfo& info) override { posts.push_back({name, info}); }
  Subscription observe(std::function<void(const std::string&, const SuiteInfo&)> handler) override {
    return messages_.connect(std::move(handler));
  }
  Subscription observeQuit(const std::vector<std::string>& appIDs,
                           std::function<void(const std::string&)> handler) override {
    watched = appIDs;
    return quits_.connect(std::move(handler));
  }
  void deliver(const std::string& name, const SuiteInfo& info = {}) { messages_.emit(name, info); }
  void quit(const std::string& appID) { quits_.emit(appID); }
  std::vector<std::string> watched;

 private:
  Signal<std::string, SuiteInfo> messages_;
  Signal<std::string> quits_;
};

}  // namespace brim
