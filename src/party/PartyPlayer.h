#pragma once
// How a party guest's own player follows the host: the host's track started
// at a position, and later corrections of play state and position.
// Implementations: AppleScriptPartyPlayer (osascript) and MprisPartyPlayer
// (players on the session bus).
//
// Threads: installed() and newRoom() on the main thread; start() and
// correct() block and run on the party's serial queue "vey.party.sync",
// one at a time.
#include <optional>
#include <string>

namespace brim {

class PartyPlayer {
 public:
  enum class Outcome { synced, missing, unavailable };

  struct Start {
    std::string title;
    std::string artist;
    double position = 0;  // seconds, where to start
    bool playing = false;  // false: pause once started
  };
  struct Correction {
    std::optional<bool> play;        // play (true) or pause (false)
    std::optional<double> position;  // seconds
    bool empty() const { return !play && !position; }
  };

  virtual ~PartyPlayer() = default;
  // False when this machine has no such player at all (then no job runs).
  virtual bool installed() = 0;
  // A new room: anything cached for the last one is dropped.
  virtual void newRoom() {}
  virtual Outcome start(const Start& order) = 0;
  virtual void correct(const Correction& c) = 0;
};

}  // namespace brim
