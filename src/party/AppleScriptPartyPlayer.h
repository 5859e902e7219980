#pragma once
// The party guest's Music app driven through AppleScript (osascript run by
// SystemData::runAppleScript). Thread rules: PartyPlayer's.
#include "party/PartyPlayer.h"

#include <functional>
#include <optional>
#include <string>

namespace brim {

class AppleScriptPartyPlayer final : public PartyPlayer {
 public:
  // hasMusic: whether the Music app is installed (read on the main thread).
  explicit AppleScriptPartyPlayer(std::function<bool()> hasMusic) : hasMusic_(std::move(hasMusic)) {}

  bool installed() override { return hasMusic_ && hasMusic_(); }
  Outcome start(const Start& order) override;
  void correct(const Correction& c) override;

  // The start script's body: the title searched with the artist, then alone.
  static std::string startBody(const Start& order);
  // The correction's body; empty when there is nothing to correct.
  static std::string correctionBody(const Correction& c);
  // Runs body inside a block addressed to Music; the output without white
  // space at either end, or none.
  static std::optional<std::string> runMusic(const std::string& body);

 private:
  std::function<bool()> hasMusic_;
};

}  // namespace brim
