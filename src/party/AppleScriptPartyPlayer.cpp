/*
 * Builds AppleScript text for the Music app and runs it. start() and correct() each turn their
 * order into a script body, which runMusic() wraps in a tell block and executes. Only start()
 * looks at the output, where the word "ok" marks success.
 */
#include "party/AppleScriptPartyPlayer.h"

#include "base/ScriptLiteral.h"
#include "base/Text.h"
#include "party/PartyBridge.h"
#include "system/SystemData.h"

namespace brim {

std::string AppleScriptPartyPlayer::startBody(const Start& order) {
  const std::string t = appleScriptStringLiteral(order.title);
  const std::string a = appleScriptStringLiteral(order.artist);
  std::string s;
  s += "set r to (every track of library playlist 1 whose name is " + t + " and artist contains " + a + ")\n";
  // The second search, by title alone, runs only when the first found nothing; the first match is
  // the one played.
  s += "if (count of r) = 0 then set r to (every track of library playlist 1 whose name is " + t + ")\n";
  s += "if (count of r) = 0 then return \"missing\"\n";
  s += "play item 1 of r\n";
  s += "set player position to " + PartyBridge::num(order.position) + "\n";
  // Pausing comes last, since the track must be started before its position can be set.
  s += order.playing ? "" : "pause";
  s += "\nreturn \"ok\"";
  return s;
}

// A field left unset adds no line, so a correction may hold a play state, a position or both.
std::string AppleScriptPartyPlayer::correctionBody(const Correction& c) {
  std::string s;
  if (c.play) s = *c.play ? "play" : "pause";
  if (c.position) {
    if (!s.empty()) s += "\n";
    s += "set player position to " + PartyBridge::num(*c.position);
  }
  return s;
}

std::optional<std::string> AppleScriptPartyPlayer::runMusic(const std::string& body) {
  auto out = SystemData::runAppleScript("tell application \"Music\"\n" + body + "\nend tell", PartyBridge::kScriptLimit);
  if (!out) return std::nullopt;
  // osascript ends its output with a newline, which would defeat the comparison with "ok".
  return trimUnicodeWhitespace(*out);
}

PartyPlayer::Outcome AppleScriptPartyPlayer::start(const Start& order) {
  if (order.cancel.stop_requested()) return Outcome::cancelled;
  auto out = runMusic(startBody(order));
  // A script that gave no output counts as missing, just like a title that was not found.
  return out && *out == "ok" ? Outcome::synced : Outcome::missing;
}

void AppleScriptPartyPlayer::correct(const Correction& c) {
  auto body = correctionBody(c);
  if (!body.empty()) runMusic(body);
}

}  // namespace brim
