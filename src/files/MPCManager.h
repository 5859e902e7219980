#pragma once
// Moves one file to another Brimlet on the same network, without any web
// service: the sending side advertises under a code, the receiving side
// browses for the advertiser of the same code and invites it, and the file
// travels over an encrypted session into the receiver's Downloads folder.
// Nothing in the island offers it; it stands beside the web drop.
//
// The code never goes on the air: the advertisement carries a hint of it
// that 531,441 codes share (nearby_code), and both sides prove it to each
// other inside the encrypted session before any file moves. When peers
// keep failing that proof, as a stranger guessing the code would, the link
// ends the send or the receive: the phase becomes failed and `notice` says
// why. A file declared over maxBytes is refused. The sending side accepts
// one peer per send and declines every other invitation. A received file is created under the last part of the name the
// other side gives, less its invisible characters, never over anything
// already there: a taken name gives "name (2).ext", "name (3).ext" and so on.
//
// Phases are published on a later turn of the main queue, in the order of
// the calls and events. Main thread only.
#include "base/Published.h"
#include "base/WeakPtr.h"
#include "files/DropBridge.h"
#include "platform/NearbyLink.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace brim {

class MPCManager : public ObservableObject {
 public:
  struct Phase {
    enum class Kind { transferring, done, idle, waiting, connecting, failed };
    Kind kind = Kind::idle;
    double fraction = 0;
    std::string text;

    static Phase of(Kind k) { return Phase{k, 0, {}}; }
    static Phase transferring(double f) { return Phase{Kind::transferring, f, {}}; }
    static Phase done(std::string t) { return Phase{Kind::done, 0, std::move(t)}; }
    bool operator==(const Phase& o) const {
      if (kind != o.kind) return false;
      if (kind == Kind::transferring) return fraction == o.fraction;
      if (kind == Kind::done) return text == o.text;
      return true;
    }
  };

  static constexpr const char* kSent = "Envoyé ✓";
  static constexpr const char* kReceived = "Reçu dans Téléchargements ✓";
  // Why a send or a receive ended by itself: peers kept failing to prove the
  // code, as a stranger guessing it would.
  static constexpr const char* kTooManyGuessesSending =
      "Trop de codes faux : envoi arrêté, recommence avec un nouveau code";
  static constexpr const char* kTooManyGuessesReceiving =
      "Trop de codes faux : réception arrêtée, recommence avec un nouveau code";
  static constexpr Seconds kInvitationTimeout{30};

  struct Options {
    // Where received files go; none: the user's Downloads folder.
    std::optional<std::string> downloads;
    // A file declared larger is refused (the web drop's setting and default).
    std::int64_t maxBytes = DropBridge::kDefaultMaxBytes;
  };

  // hostName: the device's name as its user knows it (none when unknown).
  MPCManager(NearbyLink& link, const std::optional<std::string>& hostName, Options options);
  ~MPCManager();
  MPCManager(const MPCManager&) = delete;
  MPCManager& operator=(const MPCManager&) = delete;

  Published<Phase> phase{this, Phase::of(Phase::Kind::idle)};
  // The file last received (a file URL); none until then and after reset().
  Published<std::optional<std::string>> lastReceivedURL{this, std::nullopt};
  // What to tell the user of a send or receive that ended by itself (with
  // failed); none otherwise, and after reset().
  Published<std::optional<std::string>> notice{this, std::nullopt};

  // Offers the file at fileURL to the device that receives under code.
  void send(const std::string& fileURL, const std::string& code);
  // Looks for the device that sends under code and takes its file.
  void receive(const std::string& code);
  // Stops whatever runs and goes back to idle.
  void reset();

  // The name shown to the other side: hostName's first 60 characters, cut
  // further at a character boundary to 63 bytes; the machine's name when
  // there is none.
  static std::string displayName(const std::optional<std::string>& hostName);
  // The machine's name as its owner gave it (the pretty name of
  // machineInfo, as hostnamectl sets it), else its host name.
  static std::string machineName(const std::string& machineInfo = "/etc/machine-info");
  const std::string& myPeerName() const { return myPeer_; }

 private:
  void set(Phase p);
  void invitation(NearbyPeerId peer);
  void foundPeer(NearbyPeerId peer, const NearbyInfo& info);
  void peerState(NearbyPeerId peer, NearbyPeerState state);
  void finishedReceiving(const std::string& name, const std::optional<std::string>& temporary);
  void proofLimit();

  NearbyLink& link_;
  Phase latest_ = Phase::of(Phase::Kind::idle);  // the last phase given to set(), maybe not yet published
  Options options_;
  const std::string myPeer_;
  bool advertising_ = false;
  bool browsing_ = false;
  std::optional<std::string> filePath_;  // the sending side's file; none when receiving
  std::optional<NearbyPeerId> acceptedPeer_;  // the one peer of this send
  std::string code_;
  // Bumped by each send, receive and reset: a file move still running for an
  // earlier one publishes nothing.
  std::uint64_t generation_ = 0;
  WeakPtrFactory<MPCManager> weak_{this};  // last member: posted blocks hold it
};

}  // namespace brim
