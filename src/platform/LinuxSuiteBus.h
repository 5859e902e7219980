#pragma once
// The suite channel on the session bus: every message is the signal
// com.kavenor.suite.Distributed.Post (signature "sa{sv}": the message name,
// then its values) on the object path /com/kavenor/suite, broadcast to all;
// a sibling's quit is the loss of its well-known bus name (its application
// identifier).
//
// Main thread only: signals are dispatched on the GLib main context that was
// current when the bus was created.
#include "platform/SuiteBus.h"

#include <memory>

namespace brim {

class LinuxSuiteBus final : public SuiteBus {
 public:
  static constexpr const char* kPath = "/com/kavenor/suite";
  static constexpr const char* kInterface = "com.kavenor.suite.Distributed";
  static constexpr const char* kSignal = "Post";

  LinuxSuiteBus();  // the session bus; without one, posts go nowhere
  ~LinuxSuiteBus() override;

  void post(const std::string& name, const SuiteInfo& info) override;
  Subscription observe(std::function<void(const std::string& name, const SuiteInfo& info)> handler) override;
  Subscription observeQuit(const std::vector<std::string>& appIDs,
                           std::function<void(const std::string& appID)> handler) override;
  bool connected() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace brim
