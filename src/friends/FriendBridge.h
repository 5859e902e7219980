#pragma once
// The friends channel, one per process. Main thread only.
#include "base/Published.h"

#include <functional>
#include <optional>
#include <string>

namespace brim {

class FriendBridge : public ObservableObject {
 public:
  struct Friend {
    std::string name;
    std::string code;
    bool operator==(const Friend&) const = default;
  };

  static FriendBridge& shared();

  Published<std::string> myName{this, ""};
  Published<std::optional<Friend>> tavoli{this, std::nullopt};
  Published<std::optional<std::string>> tavoliFoyer{this, std::nullopt};

  std::function<void(const std::string&)> onNotice;
  std::function<void(const std::string&)> onTavoli;
  std::function<void()> onNuveloMaj;

  // Sends a love tap to the partner; done(false) at once without one.
  void sendTavoliLove(std::function<void(bool)> done);
  int loveTapsSent() const { return loveTaps_; }

 private:
  FriendBridge() = default;
  int loveTaps_ = 0;
};

}  // namespace brim
