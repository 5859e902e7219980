#pragma once
// The nearby link between two Brimlets: found through a NearbyDiscovery,
// joined over TCP under TLS (GIO), each process with a self-signed
// certificate of its own made at first use (OpenSSL).
//
// Each side shows a certificate of its own; neither is checked, since what
// binds the session to the right device is the code, proven by both sides
// with CPace over both certificates' digests. The session, as bytes inside
// TLS (numbers big-endian):
//   inviter → advertiser  "VDR2", session id (16 bytes), the inviter's share (32)
//   advertiser → inviter  its share (32), its confirmation (32)
//   inviter → advertiser  its confirmation (32), sent only once the
//                         advertiser's has been checked
//   advertiser → inviter  "A" once accepted, "N" once declined (a wrong
//                         proof: closed)
//   advertiser → inviter  "F", name length (2 bytes), name, size (8 bytes),
//                         the file's bytes
//   inviter → advertiser  "K" once the whole file is written
// Neither side moves a byte of a file, nor reads one, before the other has
// proven the code; a peer that does not prove it is heard no further and
// never reported, and what it saw lets it test no guess of the code offline
// (each side learns only whether the one code its share stood for is right:
// one guess per connection). Each side takes maxFailedProofs failed proofs
// per offer or receive, then stops advertising or browsing and says so
// (onProofLimit): a stranger who knows the advertisement's hint, and so that
// the code is one of 531,441, finds it with 5 guesses once in 106,000.
//
// Turns: an advertiser serves maxSessions connections at once, keeps
// `waiting` more until a place frees (the oldest first), and closes further
// ones at once. A connection must end its TLS handshake within proofWait of
// being taken and prove the code within proofWait after that, so nobody
// holds a place long without the code. An inviter runs at most
// `invitations` invitations at once, never two at one address, the oldest
// first; the others wait their turn (a few per address and in all; further
// ones end at once). An invitation turned away before the advertiser proved
// the code (closed, refused, no answer) tries again after a pause, while
// its advertisement is there and within its time.
//
// Limits: every read and write of a session stalls at most `stall`; the
// invitation (inviter) and the proof (advertiser) end within their time; a
// file declared over the receiver's maxBytes is refused, and one that comes
// slower than grace + size / floorBytesPerSecond fails. The receiver writes
// into a hidden ".veydrop-*" file, marked as its own by an extended
// attribute while it is written, that goes when the transfer fails or the
// link stops; those a killed receiver left are known by that mark, not by
// their name, and removed by the next startBrowsing() on that folder, on a
// work queue. Each session's thread is joined as soon as it ends.
//
// Threads: one per session with a watchdog beside it (at most maxSessions
// serving and `invitations` inviting), and one that accepts; events are
// posted to the main queue (see NearbyLink).
#include "platform/NearbyDiscovery.h"
#include "platform/NearbyLink.h"

#include <memory>

typedef struct _GIOStream GIOStream;

namespace brim {

// A TLS client connection over base that trusts no authority: a peer is
// known by the proof over both certificates, never by a signature. Without
// a database of its own, each new client connection would read and parse
// every authority the system trusts. Null when TLS is not available.
GIOStream* tlsClientOver(GIOStream* base);

class TlsNearbyLink final : public NearbyLink {
 public:
  struct Limits {
    Seconds stall{15};
    // Advertiser: for the TLS handshake of a connection it takes, and as
    // long again from there to the inviter's confirmation.
    Seconds proofWait{5};
    Seconds grace{30};
    double floorBytesPerSecond = 32 * 1024;
    int maxSessions = 4;  // advertiser: connections served at once
    int waiting = 2;  // advertiser: connections waiting for a place
    int invitations = 4;  // inviter: invitations under way at once, each at an address of its own
    // Failed proofs an offer or a receive takes before it ends: a stranger
    // who knows the hint finds the code with these tries once in 106,000.
    int maxFailedProofs = 5;
  };

  TlsNearbyLink(std::unique_ptr<NearbyDiscovery> discovery, Limits limits);
  explicit TlsNearbyLink(std::unique_ptr<NearbyDiscovery> discovery) : TlsNearbyLink(std::move(discovery), Limits()) {}
  ~TlsNearbyLink() override;

  void startAdvertising(const std::string& displayName, const NearbyInfo& info, const std::string& code) override;
  void stopAdvertising() override;
  void startBrowsing(const std::string& receiveFolder, std::int64_t maxBytes) override;
  void stopBrowsing() override;
  void accept(NearbyPeerId peer) override;
  void decline(NearbyPeerId peer) override;
  void invite(NearbyPeerId peer, const std::string& code, Seconds timeout) override;
  void sendFile(NearbyPeerId peer, const std::string& path, const std::string& name) override;
  void disconnect() override;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace brim
