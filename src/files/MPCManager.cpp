/*
 * Runs one nearby transfer at a time by turning the link's events into phases. send() and
 * receive() first end the previous transfer, then advertise or browse; invitation() and
 * foundPeer() bring the two sides together, peerState() starts the file once the accepted peer is
 * connected, and finishedReceiving() moves the arrived file into place on a work queue. set()
 * notes the phase in latest_ at once, which the handlers decide by, and publishes it on a later
 * main-queue turn.
 */
#include "files/MPCManager.h"

#include "base/FileRead.h"
#include "base/Format.h"
#include "base/GlibHandles.h"
#include "base/MainQueue.h"
#include "base/Text.h"
#include "base/WorkQueue.h"
#include "files/DropBridge.h"

#include <glib.h>
#include <unistd.h>

namespace brim {

MPCManager::MPCManager(NearbyLink& link, const std::optional<std::string>& hostName, Options options)
    : link_(link), options_(std::move(options)), myPeer_(displayName(hostName)) {
  BRIM_ASSERT_MAIN();
  // The link delivers its events on the main thread and the manager clears
  // these handlers when it goes, so `this` is alive whenever they run.
  link_.onInvitation = [this](NearbyPeerId peer, const std::string&) { invitation(peer); };
  link_.onFoundPeer = [this](NearbyPeerId peer, const std::string&, const NearbyInfo& info) { foundPeer(peer, info); };
  link_.onLostPeer = [](NearbyPeerId) {};
  link_.onPeerState = [this](NearbyPeerId peer, NearbyPeerState s) { peerState(peer, s); };
  link_.onStartReceiving = [](NearbyPeerId, const std::string&) {};
  link_.onProgress = [this](NearbyPeerId, double f) { set(Phase::transferring(f)); };
  link_.onFinishReceiving = [this](NearbyPeerId, const std::string& name, const std::optional<std::string>& path) {
    finishedReceiving(name, path);
  };
  link_.onSendFinished = [this](NearbyPeerId, bool sent) {
    set(sent ? Phase::done(kSent) : Phase::of(Phase::Kind::failed));
  };
  link_.onProofLimit = [this] { proofLimit(); };
}

// The handlers capture a plain `this` and the link is only borrowed, so none may stay behind on
// it.
MPCManager::~MPCManager() {
  link_.onInvitation = nullptr;
  link_.onFoundPeer = nullptr;
  link_.onLostPeer = nullptr;
  link_.onPeerState = nullptr;
  link_.onStartReceiving = nullptr;
  link_.onProgress = nullptr;
  link_.onFinishReceiving = nullptr;
  link_.onSendFinished = nullptr;
  link_.onProofLimit = nullptr;
}

// The first line with a value that is not blank wins; a blank one lets the search go on. An
// unreadable file or no such line gives the host name.
std::string MPCManager::machineName(const std::string& machineInfo) {
  // A line PRETTY_HOSTNAME=value, the value maybe quoted as a shell would.
  if (auto text = readRegularFile(machineInfo, 64 * 1024)) {
    std::string_view rest = *text;
    while (!rest.empty()) {
      auto end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      // A last line without a newline leaves rest empty, which ends the loop.
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      constexpr std::string_view key = "PRETTY_HOSTNAME=";
      if (line.substr(0, key.size()) != key) continue;
      std::string_view value = line.substr(key.size());
      std::string name;
      // At least two characters are asked for, so that a lone quote is not taken for both the
      // opening and the closing one.
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        const bool escapes = value.front() == '"';
        value = value.substr(1, value.size() - 2);
        for (std::size_t i = 0; i < value.size(); ++i) {
          // Within double quotes a backslash goes and the character after it stays: "a\"b" gives
          // a"b. A backslash at the very end has nothing to escape and is kept.
          if (escapes && value[i] == '\\' && i + 1 < value.size()) ++i;
          name += value[i];
        }
      } else {
        name = std::string(value);
      }
      name = trimUnicodeWhitespace(name);
      if (!name.empty()) return name;
    }
  }
  return g_get_host_name();
}

// Cuts by characters first, then drops one more at a time until the bytes fit. Sixty two-byte
// letters take 120 bytes, so n falls to 31, which gives 62.
std::string MPCManager::displayName(const std::optional<std::string>& hostName) {
  const std::string given = hostName && !hostName->empty() ? *hostName : machineName();
  constexpr std::size_t kMaxBytes = 63;
  std::size_t n = 60;
  std::string name = prefixGraphemes(given, n);
  while (name.size() > kMaxBytes && n > 0) name = prefixGraphemes(given, --n);
  return name;
}

void MPCManager::set(Phase p) {
  // Copied before the capture below moves p away.
  latest_ = p;
  MainQueue::main().post(weakly(weak_, [p = std::move(p)](MPCManager& m) { m.phase = p; }));
}

// reset() posts idle before waiting is posted, so observers see the old transfer end before the
// new one starts.
void MPCManager::send(const std::string& fileURL, const std::string& code) {
  reset();
  // A URL that names no local file fails once a peer has connected, like a missing file.
  filePath_ = pathFromFileURL(fileURL).value_or("");
  code_ = code;
  set(Phase::of(Phase::Kind::waiting));
  // Only what advertised() derives from the code is meant for the air; the code itself goes to the
  // link as a separate argument, for the proof.
  link_.startAdvertising(myPeer_, nearby_code::advertised(code), code);
  advertising_ = true;
}

// filePath_ stays unset after the reset, which is what keeps peerState() from sending anything on
// this side.
void MPCManager::receive(const std::string& code) {
  reset();
  code_ = code;
  set(Phase::of(Phase::Kind::waiting));
  link_.startBrowsing(options_.downloads.value_or(DropBridge::downloadsFolder()), options_.maxBytes);
  browsing_ = true;
}

void MPCManager::reset() {
  // A file move already queued then finds another number and leaves the phase alone, though the
  // file it moved stays in the folder.
  ++generation_;
  if (advertising_) link_.stopAdvertising();
  if (browsing_) link_.stopBrowsing();
  advertising_ = browsing_ = false;
  link_.disconnect();
  filePath_.reset();
  acceptedPeer_.reset();
  // Posted rather than assigned, to keep its turn: a notice or URL still queued from before would
  // otherwise land after the clearing.
  MainQueue::main().post(weakly(weak_, [](MPCManager& m) {
    m.lastReceivedURL = std::nullopt;
    m.notice = std::nullopt;
  }));
  set(Phase::of(Phase::Kind::idle));
}

void MPCManager::proofLimit() {
  // A peer already let in keeps its transfer; only the wait for one ends.
  const bool underWay = acceptedPeer_ || latest_.kind == Phase::Kind::transferring || latest_.kind == Phase::Kind::done;
  // With both flags down the report is a late one, for a wait that has already ended. The
  // receiving side never sets acceptedPeer_, so there the phase alone tells that a transfer is
  // under way.
  if (!(advertising_ || browsing_) || underWay) return;
  const bool sending = advertising_;
  advertising_ = browsing_ = false;  // the link stopped on its own
  // Queued ahead of the failed phase, so whoever reacts to failed finds the reason already set.
  MainQueue::main().post(weakly(weak_, [sending](MPCManager& m) {
    m.notice = std::string(sending ? kTooManyGuessesSending : kTooManyGuessesReceiving);
  }));
  set(Phase::of(Phase::Kind::failed));
}

void MPCManager::invitation(NearbyPeerId peer) {
  // One peer per send: whoever comes after the first takes nothing.
  if (!advertising_ || acceptedPeer_) {
    link_.decline(peer);
    return;
  }
  // Noted before accept(), because peerState() sends the file to this peer alone. Only reset()
  // frees the place again.
  acceptedPeer_ = peer;
  link_.accept(peer);
  set(Phase::of(Phase::Kind::connecting));
}

// A matching hint only makes a peer worth inviting, since other codes share it; the full code goes
// along for the link to prove.
void MPCManager::foundPeer(NearbyPeerId peer, const NearbyInfo& info) {
  if (!browsing_ || !nearby_code::matches(info, code_)) return;
  set(Phase::of(Phase::Kind::connecting));
  link_.invite(peer, code_, kInvitationTimeout);
}

void MPCManager::peerState(NearbyPeerId peer, NearbyPeerState state) {
  switch (state) {
    case NearbyPeerState::notConnected:
      // Once bytes move or the transfer is done, the finish handlers own the outcome, and a
      // disconnect must not wipe it.
      if (latest_.kind != Phase::Kind::transferring && latest_.kind != Phase::Kind::done)
        set(Phase::of(Phase::Kind::idle));
      break;
    case NearbyPeerState::connecting:
      break;
    case NearbyPeerState::connected:
      if (filePath_ && acceptedPeer_ == peer) link_.sendFile(peer, *filePath_, lastPathComponent(*filePath_));
      break;
  }
}

// The temporary file is this side's to move or delete from here on, so each failing path after the
// first removes it.
void MPCManager::finishedReceiving(const std::string& name, const std::optional<std::string>& temporary) {
  if (!temporary) {
    set(Phase::of(Phase::Kind::failed));
    return;
  }
  auto fileName = DropBridge::receivedFileName(name);
  if (!fileName) {
    ::unlink(temporary->c_str());
    set(Phase::of(Phase::Kind::failed));
    return;
  }
  const std::string folder = options_.downloads.value_or(DropBridge::downloadsFolder());
  // The block runs off the main thread, so it takes copies of all it needs; the weak owner is only
  // looked into back on the main queue.
  WorkQueue::named("vey.drop.files").async([folder, name = *fileName, from = *temporary, generation = generation_,
                                            owner = weak_.get()] {
    auto moved = DropBridge::moveNew(from, folder, name);
    if (!moved) ::unlink(from.c_str());
    MainQueue::main().post([owner, generation, moved] {
      MPCManager* m = owner.get();
      if (!m || m->generation_ != generation) return;
      GCharPtr url(moved ? g_filename_to_uri(moved->c_str(), nullptr, nullptr) : nullptr);
      if (!url) {
        m->set(Phase::of(Phase::Kind::failed));
        return;
      }
      // Set directly while done is published a turn later, so the URL is there when done is seen.
      m->lastReceivedURL = std::string(url.get());
      m->set(Phase::done(kReceived));
    });
  });
}

}  // namespace brim
