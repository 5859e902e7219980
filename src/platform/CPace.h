#pragma once
// Two sides that share a short code prove it to each other without showing
// it: CPace over ristretto255 (libsodium). Each side derives a generator
// from the code, a session id and the channel both see, sends its share,
// derives the shared key from the other's share, and then sends a
// confirmation over the whole transcript. Someone who does not know the code
// learns nothing from a share that lets it try guesses offline; a wrong
// guess costs it one session.
//
// The confirmations differ by role, so a share or a confirmation sent back to
// its author proves nothing; a share or confirmation from another session
// (another session id, another channel) does not match this one.
//
// One object per session and side; not thread-safe. Secrets are wiped when it goes.
#include <array>
#include <string>
#include <string_view>

namespace brim {

class CPace {
 public:
  enum class Role { initiator, responder };
  static constexpr std::size_t kShareBytes = 32;
  static constexpr std::size_t kConfirmationBytes = 32;
  static constexpr std::size_t kSessionIdBytes = 16;
  using Share = std::array<unsigned char, kShareBytes>;
  using Confirmation = std::array<unsigned char, kConfirmationBytes>;

  // channel: what both sides see of the channel that carries the exchange,
  // in an order both agree on (here the two certificates' digests).
  CPace(Role role, std::string_view code, std::string_view sessionId, std::string_view channel);
  ~CPace();
  CPace(const CPace&) = delete;
  CPace& operator=(const CPace&) = delete;

  // A fresh random session id, chosen by the initiator.
  static std::string newSessionId();

  // This side's share, to send.
  const Share& share() const { return mine_; }
  // Takes the other side's share; false (and the session is lost) when it is
  // not a valid point, is this side's own share, or gives no key.
  bool receive(const Share& theirs);
  // This side's confirmation, to send once receive() succeeded.
  Confirmation confirmation() const;
  // Whether theirs is the other side's confirmation of this very session.
  bool confirms(const Confirmation& theirs) const;

 private:
  Confirmation confirmationBy(Role role) const;

  Role role_;
  bool keyed_ = false;
  std::string sessionId_, channel_;
  std::array<unsigned char, 32> scalar_{};
  Share mine_{}, theirs_{};
  std::array<unsigned char, 64> key_{};  // the intermediate session key
};

}  // namespace brim
