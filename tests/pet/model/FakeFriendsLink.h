#pragma once
// The friends channel as the tests drive it: partner and token set by the
// test, the partner's change signal fired by hand, signals sent recorded.
#include "pet/model/FriendsLink.h"

#include <vector>

namespace brim {

class FakeFriendsLink final : public FriendsLink {
 public:
  Published<std::optional<Friend>> partner;
  Published<std::optional<std::string>> token;
  std::function<void(const std::string&)> onMaj;
  std::vector<std::string> sent;
  bool connu = true;  // false: the token's store has not answered yet

  std::optional<Friend> tavoli() const override { return partner.get(); }
  std::optional<std::string> tavoliFoyer() const override { return token.get(); }
  bool tavoliFoyerConnu() const override { return connu; }
  Subscription sinkTavoli(std::function<void(const std::optional<Friend>&)> fn) override {
    return partner.sink(std::move(fn));
  }
  Subscription sinkTavoliFoyer(std::function<void(const std::optional<std::string>&)> fn) override {
    return token.sink(std::move(fn));
  }
  void setOnNuveloMaj(std::function<void(const std::string&)> fn) override { onMaj = std::move(fn); }
  void sendNuveloMaj(const std::string& quoi) override { sent.push_back(quoi); }
};

}  // namespace brim
