#pragma once
// The nearby link between two Brimlets: found through a NearbyDiscovery,
// joined over TCP under TLS (GIO), each process with a self-signed
// certificate of its own made at first use (OpenSSL).
//
// The session, as bytes inside TLS:
//   inviter → advertiser  "VDR1", then HMAC-SHA256(code, "veydrop invite" +
//                         SHA-256 of the advertiser's certificate): the proof
//                         of the code, bound to this very session
//   advertiser → inviter  "A" once accepted (a declined or wrong proof: closed)
//   advertiser → inviter  "F", name length (2 bytes), name, size (8 bytes),
//                         the file's bytes (big-endian numbers)
//   inviter → advertiser  "K" once the whole file is written
// The advertiser reads nothing but the proof and the final "K": a peer that
// does not prove the code is heard no further and never reported.
//
// Threads: one per session and one that accepts, all joined when the link
// goes; events are posted to the main queue (see NearbyLink).
#include "platform/NearbyDiscovery.h"
#include "platform/NearbyLink.h"

#include <memory>

namespace brim {

class TlsNearbyLink final : public NearbyLink {
 public:
  explicit TlsNearbyLink(std::unique_ptr<NearbyDiscovery> discovery);
  ~TlsNearbyLink() override;

  void startAdvertising(const std::string& displayName, const NearbyInfo& info, const std::string& code) override;
  void stopAdvertising() override;
  void startBrowsing(const std::string& receiveFolder) override;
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
