#include "friends/FriendBridge.h"

#include "base/UserDefaults.h"

namespace brim {

FriendBridge& FriendBridge::shared() {
  static auto* bridge = new FriendBridge();  // process-wide, never released
  return *bridge;
}

// Restores the partner and the shared pet home token of earlier runs.
FriendBridge::FriendBridge() {
  auto& defaults = UserDefaults::standard();
  if (auto record = defaults.json("VeyTavoli"); record && record->is_object()) {
    auto name = record->find("name"), code = record->find("code");
    if (name != record->end() && code != record->end() && name->is_string() && code->is_string())
      tavoli.set(Friend{name->get<std::string>(), code->get<std::string>()});
  }
  if (auto token = defaults.string("VeyTavoliFoyer")) tavoliFoyer.set(*token);
  if (auto name = defaults.string("VeyMyName")) myName.set(*name);
  if (auto code = defaults.string("VeyMyCode")) myCode.set(*code);
}

void FriendBridge::sendNuveloMaj(const std::string& quoi) {
  if (!tavoli.get()) return;
  outbox_.push_back({{"to", tavoli.get()->code},
                     {"message", {{"type", "nuvelo_maj"}, {"name", *myName}, {"code", *myCode}, {"quoi", quoi}}}});
}

void FriendBridge::sendTavoliLove(std::function<void(bool)> done) {
  if (!tavoli.get()) {
    if (done) done(false);
    return;
  }
  ++loveTaps_;
  // Not connected to a relay yet: the tap is not delivered.
  if (done) done(false);
}

}  // namespace brim
