#pragma once
// Two devices on one network finding each other and moving one file, the
// sending side advertising, the receiving side browsing and inviting.
//
// Events come on the main thread, on a later turn, in the order they
// happened, and never after the link is gone. Every operation is main thread
// only and returns at once; the work happens on the link's own threads.
//
// Sessions: a peer the sending side accepted, or that the receiving side
// invited, is connected once both ends agree; one file then travels from the
// sending side to it. An invitation the advertiser turns away (it has no
// room yet) is tried again within its time. disconnect() ends every session (and a running
// transfer, which then reports its failure).
#include "base/MainQueue.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brim {

using NearbyPeerId = std::uint64_t;
using NearbyInfo = std::map<std::string, std::string>;

enum class NearbyPeerState { notConnected, connecting, connected };

class NearbyLink {
 public:
  virtual ~NearbyLink() = default;

  // Sending side: a peer proved it knows the code given to startAdvertising;
  // answer with accept(peer) or decline(peer).
  std::function<void(NearbyPeerId, const std::string& displayName)> onInvitation;
  // Receiving side: an advertiser appeared, with its discovery info.
  std::function<void(NearbyPeerId, const std::string& displayName, const NearbyInfo&)> onFoundPeer;
  std::function<void(NearbyPeerId)> onLostPeer;
  std::function<void(NearbyPeerId, NearbyPeerState)> onPeerState;
  // Receiving side: a file named name (as the other side gives it) starts to come.
  std::function<void(NearbyPeerId, const std::string& name)> onStartReceiving;
  // Either side: the fraction of the file sent or received so far, 0 to 1.
  std::function<void(NearbyPeerId, double)> onProgress;
  // Receiving side: the file has come, whole, into a temporary file in the
  // receive folder (path); none when it failed. The temporary file is the
  // receiver's to move or remove.
  std::function<void(NearbyPeerId, const std::string& name, const std::optional<std::string>& path)>
      onFinishReceiving;
  // Sending side: the other side has the whole file (or it failed).
  std::function<void(NearbyPeerId, bool sent)> onSendFinished;
  // Either side: so many peers failed to prove the code (each may have
  // tested a guess of it) that the link stopped advertising, or browsing, on
  // its own; a session already let in goes on.
  std::function<void()> onProofLimit;

  // Advertises this device as displayName with info; a peer that invites it
  // must prove it knows code (which never leaves the device).
  virtual void startAdvertising(const std::string& displayName, const NearbyInfo& info, const std::string& code) = 0;
  virtual void stopAdvertising() = 0;
  // Looks for advertisers; received files are first written into
  // receiveFolder, and a file declared over maxBytes is refused.
  virtual void startBrowsing(const std::string& receiveFolder, std::int64_t maxBytes) = 0;
  virtual void stopBrowsing() = 0;

  virtual void accept(NearbyPeerId peer) = 0;
  virtual void decline(NearbyPeerId peer) = 0;
  // Asks a found advertiser for a session, proving code; the invitation ends
  // (notConnected) when it is not accepted within timeout.
  virtual void invite(NearbyPeerId peer, const std::string& code, Seconds timeout) = 0;
  // Streams the file at path to a connected peer under name.
  virtual void sendFile(NearbyPeerId peer, const std::string& path, const std::string& name) = 0;
  // Ends every session.
  virtual void disconnect() = 0;
};

// The test double: records what the model asks; the test plays the events.
class FakeNearbyLink final : public NearbyLink {
 public:
  struct Advertising {
    std::string displayName;
    NearbyInfo info;
    std::string code;
  };
  struct Invite {
    NearbyPeerId peer;
    std::string code;
    Seconds timeout;
  };
  struct Sent {
    NearbyPeerId peer;
    std::string path;
    std::string name;
  };
  std::optional<Advertising> advertising;  // while advertising
  std::optional<std::string> browsingInto;  // while browsing
  std::int64_t maxBytes = 0;
  std::vector<NearbyPeerId> accepted, declined;
  std::vector<Invite> invited;
  std::vector<Sent> sent;
  int disconnects = 0;

  void startAdvertising(const std::string& displayName, const NearbyInfo& info, const std::string& code) override {
    advertising = Advertising{displayName, info, code};
  }
  void stopAdvertising() override { advertising.reset(); }
  void startBrowsing(const std::string& receiveFolder, std::int64_t max) override {
    browsingInto = receiveFolder;
    maxBytes = max;
  }
  void stopBrowsing() override { browsingInto.reset(); }
  void accept(NearbyPeerId peer) override { accepted.push_back(peer); }
  void decline(NearbyPeerId peer) override { declined.push_back(peer); }
  void invite(NearbyPeerId peer, const std::string& code, Seconds timeout) override {
    invited.push_back(Invite{peer, code, timeout});
  }
  void sendFile(NearbyPeerId peer, const std::string& path, const std::string& name) override {
    sent.push_back(Sent{peer, path, name});
  }
  void disconnect() override { ++disconnects; }
};

// The discovery info: "code", a hint of the code in kHintBits (three hex
// digits), the same for every code that shares it: of the 36^6 codes of six
// letters and digits, 531,441 share each hint. It lets a receiver pass by
// nearly every sender of another code (4,095 in 4,096) without a key
// exchange, and holds nothing else: whether a code is right is only ever
// learnt through the key exchange, one guess per session.
namespace nearby_code {
inline constexpr int kHintBits = 12;
NearbyInfo advertised(const std::string& code);
// Whether info carries code's hint: its advertiser may be sending under code.
bool matches(const NearbyInfo& info, const std::string& code);
}  // namespace nearby_code

}  // namespace brim
