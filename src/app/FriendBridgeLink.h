#pragma once
// The pet home model's link to the friends channel: the partner, the shared
// home token and the partner's change signal. Main thread only.
#include "friends/FriendBridge.h"
#include "pet/model/FriendsLink.h"

namespace brim {

class FriendBridgeLink final : public FriendsLink {
 public:
  explicit FriendBridgeLink(FriendBridge& bridge) : bridge_(bridge) {}

  std::optional<Friend> tavoli() const override { return convert(*bridge_.tavoli); }
  std::optional<std::string> tavoliFoyer() const override { return *bridge_.tavoliFoyer; }
  bool tavoliFoyerConnu() const override { return bridge_.foyerLoaded(); }
  Subscription sinkTavoli(std::function<void(const std::optional<Friend>&)> fn) override {
    return bridge_.tavoli.sink([fn](const std::optional<FriendBridge::Friend>& f) { fn(convert(f)); });
  }
  Subscription sinkTavoliFoyer(std::function<void(const std::optional<std::string>&)> fn) override {
    return bridge_.tavoliFoyer.sink(std::move(fn));
  }
  void setOnNuveloMaj(std::function<void(const std::string&)> fn) override { bridge_.onNuveloMaj = std::move(fn); }
  void sendNuveloMaj(const std::string& quoi) override { bridge_.sendNuveloMaj(quoi); }

 private:
  static std::optional<Friend> convert(const std::optional<FriendBridge::Friend>& f) {
    if (!f) return std::nullopt;
    return Friend{f->name, f->code};
  }
  FriendBridge& bridge_;
};

}  // namespace brim
