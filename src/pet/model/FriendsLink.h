#pragma once
// What the pet home model needs of the friends channel: the partner with
// whom the pet is shared, the shared home token, the partner's change
// signal, and the signal sent back after a confirmed gesture.
//
// The program's friends channel provides it; the command-line modes use
// SettingsFriendsLink (read from the settings, no relay). Main thread only.
#include "base/Published.h"

#include <functional>
#include <optional>
#include <string>

namespace brim {

class FriendsLink {
 public:
  struct Friend {
    std::string name;
    std::string code;
    bool operator==(const Friend&) const = default;
  };

  virtual ~FriendsLink() = default;

  virtual std::optional<Friend> tavoli() const = 0;
  // The bearer token of the pet service; never logged nor printed.
  virtual std::optional<std::string> tavoliFoyer() const = 0;
  // False while the token's store has not answered yet: no token then does
  // not mean that no home is linked.
  virtual bool tavoliFoyerConnu() const { return true; }

  // The current value at once, then every assignment, each delivered
  // before the new value is stored.
  virtual Subscription sinkTavoli(std::function<void(const std::optional<Friend>&)> fn) = 0;
  virtual Subscription sinkTavoliFoyer(std::function<void(const std::optional<std::string>&)> fn) = 0;

  // Called with the partner's "quoi" when the partner changed the pet.
  virtual void setOnNuveloMaj(std::function<void(const std::string&)> fn) = 0;
  // Tells the partner that a gesture of type quoi was confirmed.
  virtual void sendNuveloMaj(const std::string& quoi) = 0;
};

}  // namespace brim
