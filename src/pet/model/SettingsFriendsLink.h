#pragma once
// The friends channel's partner and home token as stored in the settings,
// for the command-line modes: read once, never written, and no relay is
// reached (sendNuveloMaj does nothing).
//
// The token is the one found in the desktop's secret store (passed in),
// else the one under the old settings key "VeyTavoliFoyer"; a value not of
// the token form counts as absent.
#include "base/UserDefaults.h"
#include "pet/model/FriendsLink.h"

namespace brim {

class SettingsFriendsLink final : public FriendsLink {
 public:
  static constexpr const char* kTavoli = "VeyTavoli";
  static constexpr const char* kTavoliFoyer = "VeyTavoliFoyer";

  // secret: what the secret store holds, when it holds something.
  explicit SettingsFriendsLink(const UserDefaults& defaults, std::optional<std::string> secret = std::nullopt);

  std::optional<Friend> tavoli() const override { return tavoli_.get(); }
  std::optional<std::string> tavoliFoyer() const override { return tavoliFoyer_.get(); }
  Subscription sinkTavoli(std::function<void(const std::optional<Friend>&)> fn) override {
    return tavoli_.sink(std::move(fn));
  }
  Subscription sinkTavoliFoyer(std::function<void(const std::optional<std::string>&)> fn) override {
    return tavoliFoyer_.sink(std::move(fn));
  }
  void setOnNuveloMaj(std::function<void(const std::string&)>) override {}
  void sendNuveloMaj(const std::string&) override {}

  // The friends channel's rule for a home token: 16 to 200 characters,
  // each an ASCII letter or digit, "-" or "_".
  static bool validToken(const std::string& t);

 private:
  Published<std::optional<Friend>> tavoli_;
  Published<std::optional<std::string>> tavoliFoyer_;
};

}  // namespace brim
