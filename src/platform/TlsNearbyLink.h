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
//   advertiser → inviter  "A" once accepted (a declined or wrong proof: closed)
//   advertiser → inviter  "F", name length (2 bytes), name, size (8 bytes),
//                         the file's bytes
//   inviter → advertiser  "K" once the whole file is written
// Neither side moves a byte of a file, nor reads one, before the other has
// proven the code; a peer that does not prove it is heard no further and
// never reported, and what it saw lets it test no guess of the code offline
// (an inviter learns only whether the one code its share stood for is right:
// one guess per connection).
//
// Limits: every read and write of a session stalls at most `stall`; the
// invitation (inviter) and the proof (advertiser) end within their time; a
// file declared over the receiver's maxBytes is refused, and one that comes
// slower than grace + size / floorBytesPerSecond fails. The receiver writes
// into a hidden ".veydrop-*" file, marked as its own by an extended
// attribute while it is written, that goes when the transfer fails or the
// link stops; those a killed receiver left are known by that mark, not by
// their name, and removed by the next startBrowsing() on that folder, on a
// work queue. An advertiser serves maxSessions peers at
// once and closes further connections at once; each session's thread is
// joined as soon as it ends.
//
// Threads: one per session with a watchdog beside it, and one that accepts;
// events are posted to the main queue (see NearbyLink).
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
    Seconds proofWait{30};  // advertiser: from the connection to the inviter's confirmation
    Seconds grace{30};
    double floorBytesPerSecond = 32 * 1024;
    int maxSessions = 4;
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
