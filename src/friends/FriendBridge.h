#pragma once
// The friends channel: this installation's name and friend code, the friend
// list, requests and invitations, the partner with whom the pet is shared and
// the shared home token, over one Socket.IO connection to the friends relay.
//
// Sections, one file each:
//   FriendBridge.cpp            state, storage, the token in the secret store
//   FriendBridgeRelay.cpp       the relay connection (Engine.IO 4 / Socket.IO 5)
//   FriendBridgeMessages.cpp    the dispatcher of received friend messages
//   FriendBridgeOperations.cpp  requests, invitations, partner taps
//
// Owned by a shared_ptr (create()): timers and socket events hold it weakly.
// Without sockets it never connects, and without a secret store it keeps
// the token in memory only.
//
// Main thread only; every socket and store answer arrives on the main queue.
#include "base/MainQueue.h"
#include "base/Published.h"
#include "base/UserDefaults.h"
#include "base/WebSocket.h"
#include "platform/SecretStore.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brim {

struct FriendPlatform {
  UserDefaults& defaults;
  // None: the token lives in memory only.
  std::shared_ptr<SecretStore> secrets;
  // None: the channel stays offline.
  std::shared_ptr<WebSocketFactory> sockets;
  // The drop web service's base URL ("vey.system.dropURL"): the relay is on its host.
  std::string dropURL;
  // A PEM file trusted for the relay's wss only ("vey.friends.relayCAFile").
  std::optional<std::string> relayCAFile{};
};

class FriendBridge : public ObservableObject, public std::enable_shared_from_this<FriendBridge> {
 public:
  struct Friend {
    std::string name;
    std::string code;
    bool operator==(const Friend&) const = default;
  };
  struct FriendRequest {
    std::string id;
    std::string name;
    std::string code;
    bool operator==(const FriendRequest&) const = default;
  };
  struct CastRequest {
    std::string id;
    std::string friendName;
    std::string castCode;
    bool operator==(const CastRequest&) const = default;
  };
  struct PartyRequest {
    std::string id;
    std::string friendName;
    std::string partyCode;
    bool operator==(const PartyRequest&) const = default;
  };
  // Someone other than the partner asks to share the pet: nothing changes
  // until the user accepts.
  struct PartnerRequest {
    std::string id;
    std::string name;  // as sent, cut to 30 characters; possibly empty
    std::string code;
    bool hasFoyerKey = false;
    std::optional<std::string> foyer;  // the "foyer" text, when it was one
    bool pense = false;                // "tavoli_pense" rather than "tavoli_hello"
    bool operator==(const PartnerRequest&) const = default;
  };

  static constexpr Seconds kAckLimit{6.0};
  static constexpr Seconds kStatusTime{4.0};
  static constexpr Seconds kFirstRetry{2.0};
  static constexpr Seconds kLongestRetry{60.0};
  static constexpr Seconds kOpenWait{20.0};
  static constexpr Seconds kSecretWait{5.0};
  static constexpr double kLoveKeptSeconds = 43200;
  static constexpr std::size_t kMaxPending = 20;
  static constexpr std::size_t kDefaultMaxPayload = 1'000'000;
  // What the client accepts in one message, however many frames it comes in
  // and whatever the open packet says: the relay's own default ceiling, and
  // far above any friend message (a few hundred bytes).
  static constexpr std::size_t kMaxIncomingMessage = 1'000'000;

  // Builds a bridge and starts it (store read, first connection).
  static std::shared_ptr<FriendBridge> create(FriendPlatform platform);
  explicit FriendBridge(FriendPlatform platform);
  ~FriendBridge();
  FriendBridge(const FriendBridge&) = delete;
  FriendBridge& operator=(const FriendBridge&) = delete;

  // The relay endpoint for a drop service URL; none keeps the channel offline.
  static std::optional<std::string> relayURL(const std::string& dropURL);
  // The home token form: 16 to 200 of [A-Za-z0-9_-].
  static bool isValidFoyer(const std::string& token);
  // A received code: six Unicode decimal digits, as ASCII; none otherwise.
  static std::optional<std::string> receivedCode(const std::string& text);
  // A typed code: its Unicode decimal digits as ASCII, everything else dropped.
  static std::string typedCode(const std::string& text);

  Published<std::string> myName{this, ""};
  Published<std::string> myCode{this, ""};
  Published<std::optional<std::string>> status{this, std::nullopt};
  Published<bool> online{this, false};
  Published<std::vector<Friend>> friends{this, {}};
  Published<std::vector<FriendRequest>> incomingRequests{this, {}};
  Published<std::vector<CastRequest>> incomingCast{this, {}};
  Published<std::vector<PartyRequest>> incomingParty{this, {}};
  Published<std::vector<PartnerRequest>> incomingPartner{this, {}};
  std::function<void(const std::string&)> onNotice;
  Published<std::optional<Friend>> tavoli{this, std::nullopt};
  std::function<void(const std::string&)> onTavoli;
  // Published once the secret store answered at start (then on every change).
  Published<std::optional<std::string>> tavoliFoyer{this, std::nullopt};
  // The partner changed the shared pet: the first 20 characters of "quoi".
  std::function<void(const std::string& quoi)> onNuveloMaj;

  // ---- State and storage ----
  void saveName(const std::string& name);
  void addFriend(const Friend& f);
  void removeFriend(const Friend& f);
  bool hasIncoming() const;
  // True once the secret store's first answer (or its time limit) came.
  bool foyerLoaded() const { return foyerLoaded_; }

  // ---- Operations ----
  void sendFriendRequest(const std::string& raw);
  void accept(const FriendRequest& r);
  void decline(const FriendRequest& r);
  void acceptPartner(const PartnerRequest& r);
  void declinePartner(const PartnerRequest& r);
  // The panel answered the first cast or party invitation.
  void dismissCast(const std::string& id);
  void dismissParty(const std::string& id);
  void sendCastRequest(const std::string& code, const std::string& castCode);
  void sendPartyRequest(const std::string& code, const std::string& partyCode);
  // done runs once: true when the relay acknowledged the tap.
  void sendTavoliLove(std::function<void(bool)> done);
  void sendNuveloMaj(const std::string& quoi);

 private:
  struct PendingAck {
    std::function<void(bool)> done;
    Timer limit;
  };
  using Message = std::map<std::string, std::string>;

  void start();
  // Storage.
  void loadStored();
  void storeFriends();
  void savePending();
  void setFoyer(const std::string& f);
  void forgetFoyer();
  void setTavoli(const std::string& name, const std::string& code);
  std::optional<WallTime> pendingLove() const;
  void setPendingLove(std::optional<WallTime> t);
  void readSecretAtStart();
  void secretRead(SecretStore::Lookup lookup);
  void askSecretAgain();
  void lateSecret(SecretStore::Lookup lookup);
  void migrateOldToken(const std::string& token);
  // Relay.
  void connect();
  void send(const std::string& to, const Message& msg, std::function<void(bool)> done);
  void emit(const nlohmann::json& args, std::optional<std::int64_t> ack);
  bool raw(const std::string& text);
  void handle(const std::string& frame);
  void packet(const std::string& payload);
  void connectAcknowledged();
  void acknowledged(const std::string& body);
  void dropped();
  void armLiveness(Seconds wait);
  void readOpenPacket(const std::string& body);
  // Messages.
  void received(const nlohmann::json& msg);
  void receivedPartner(const nlohmann::json& msg, const std::string& cut, const std::string& code, bool pense);
  void pair(const PartnerRequest& r);
  void notice(const std::string& text);
  // Operations.
  void flushTavoliLove();
  void show(const std::string& text);

  FriendPlatform platform_;
  std::optional<std::string> url_;
  std::shared_ptr<WebSocketConnection> task_;
  std::uint64_t taskSerial_ = 0;
  bool connected_ = false;
  Seconds retry_ = kFirstRetry;
  Timer reconnectWork_;
  Timer statusWork_;
  Timer liveness_;
  Seconds livenessWait_{45};
  std::size_t maxPayload_ = kDefaultMaxPayload;  // the server's, for what we send
  std::int64_t ackID_ = 0;
  std::map<std::int64_t, PendingAck> acks_;
  std::set<std::string> pendingOut_;
  bool foyerLoaded_ = false;
  bool foyerTouched_ = false;  // changed by a message before the store answered
  Timer secretWait_;
  std::uint64_t secretAsk_ = 0;
  bool secretUnknown_ = false;  // the store could not tell at start
};

}  // namespace brim
