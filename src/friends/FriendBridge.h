#pragma once
// The friends channel, one per process. Main thread only.
#include "base/Published.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brim {

class FriendBridge : public ObservableObject {
 public:
  struct Friend {
    std::string name;
    std::string code;
    bool operator==(const Friend&) const = default;
  };

  static FriendBridge& shared();
  // Restores the partner, the home token and the user's name and code from
  // the settings. The program builds one, in its composition root.
  FriendBridge();

  Published<std::string> myName{this, ""};
  Published<std::string> myCode{this, ""};
  Published<std::optional<Friend>> tavoli{this, std::nullopt};
  Published<std::optional<std::string>> tavoliFoyer{this, std::nullopt};

  std::function<void(const std::string&)> onNotice;
  std::function<void(const std::string&)> onTavoli;
  // The partner changed the shared pet: the first 20 characters of "quoi".
  std::function<void(const std::string& quoi)> onNuveloMaj;

  // Sends a love tap to the partner; done(false) at once without one.
  void sendTavoliLove(std::function<void(bool)> done);
  int loveTapsSent() const { return loveTaps_; }
  // Tells the partner that a pet gesture of type quoi was accepted; nothing
  // without a partner. The relay is not connected yet: the message is kept.
  void sendNuveloMaj(const std::string& quoi);
  const std::vector<nlohmann::json>& outbox() const { return outbox_; }

 private:
  int loveTaps_ = 0;
  std::vector<nlohmann::json> outbox_;
};

}  // namespace brim
