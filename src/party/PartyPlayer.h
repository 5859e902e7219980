#pragma once
// How a party guest's own player follows the host: the host's track started
// at a position, and later corrections of play state and position.
// Implementations: AppleScriptPartyPlayer (osascript) and MprisPartyPlayer
// (players on the session bus).
//
// A start is given up once its cancel token is stopped (the guest left, or
// entered another room, or the host's track changed): it opens nothing and
// presses no Play after that.
//
// Threads: installed(), libraryFolder() and newRoom() on the main thread;
// start() and correct() block and run on the party's serial queue
// "vey.party.sync", one at a time.
#include "party/PartyLibrary.h"

#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace brim {

class PartyPlayer {
 public:
  // cancelled: the start was given up (see above); the party drops it.
  enum class Outcome { synced, missing, unavailable, cancelled };

  struct Start {
    std::string title;
    std::string artist;
    double position = 0;  // seconds, where to start
    bool playing = false;  // false: pause once started
    // The room's library when libraryFolder() names one, read beforehand.
    std::shared_ptr<const PartyLibrary> library;
    std::stop_token cancel;
  };
  struct Correction {
    std::optional<bool> play;        // play (true) or pause (false)
    std::optional<double> position;  // seconds
    bool empty() const { return !play && !position; }
  };

  virtual ~PartyPlayer() = default;
  // False when this machine has no such player at all (then no job runs).
  virtual bool installed() = 0;
  // The folder whose tracks start() looks up, when it needs one: the party
  // reads it once per room, off the main thread, and hands it to start().
  virtual std::optional<std::string> libraryFolder() const { return std::nullopt; }
  // A new room: anything cached for the last one is dropped.
  virtual void newRoom() {}
  virtual Outcome start(const Start& order) = 0;
  virtual void correct(const Correction& c) = 0;
};

}  // namespace brim
