#include "platform/CPace.h"

#include <sodium.h>

#include <cstdint>

namespace brim {

namespace {

void absorb(crypto_hash_sha512_state* h, const unsigned char* p, std::size_t n) { crypto_hash_sha512_update(h, p, n); }
void absorb(crypto_auth_hmacsha256_state* h, const unsigned char* p, std::size_t n) {
  crypto_auth_hmacsha256_update(h, p, n);
}

// Each field with its length in front, so that no two different lists of
// fields hash alike.
template <class State>
void putField(State* h, std::string_view field) {
  unsigned char length[8];
  std::uint64_t n = field.size();
  for (int i = 7; i >= 0; --i, n >>= 8) length[i] = static_cast<unsigned char>(n & 0xff);
  absorb(h, length, sizeof length);
  absorb(h, reinterpret_cast<const unsigned char*>(field.data()), field.size());
}

template <std::size_t N>
std::string_view bytes(const std::array<unsigned char, N>& a) {
  return {reinterpret_cast<const char*>(a.data()), N};
}

bool sodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

CPace::CPace(Role role, std::string_view code, std::string_view sessionId, std::string_view channel)
    : role_(role), sessionId_(sessionId), channel_(channel) {
  if (!sodiumReady()) return;
  std::array<unsigned char, crypto_core_ristretto255_HASHBYTES> hash{};
  crypto_hash_sha512_state h;
  crypto_hash_sha512_init(&h);
  putField(&h, "veydrop CPace ristretto255 generator");
  putField(&h, code);
  putField(&h, channel);
  putField(&h, sessionId);
  crypto_hash_sha512_final(&h, hash.data());
  sodium_memzero(&h, sizeof h);
  std::array<unsigned char, crypto_core_ristretto255_BYTES> generator{};
  crypto_core_ristretto255_from_hash(generator.data(), hash.data());
  crypto_core_ristretto255_scalar_random(scalar_.data());
  if (crypto_scalarmult_ristretto255(mine_.data(), scalar_.data(), generator.data()) != 0) mine_.fill(0);
  sodium_memzero(hash.data(), hash.size());
  sodium_memzero(generator.data(), generator.size());
}

CPace::~CPace() {
  sodium_memzero(scalar_.data(), scalar_.size());
  sodium_memzero(key_.data(), key_.size());
}

std::string CPace::newSessionId() {
  std::string id(kSessionIdBytes, '\0');
  if (sodiumReady()) randombytes_buf(id.data(), id.size());
  return id;
}

bool CPace::receive(const Share& theirs) {
  if (keyed_ || !sodiumReady() || sodium_is_zero(mine_.data(), mine_.size())) return false;
  // Our own share sent back would key a session with ourselves.
  if (sodium_memcmp(theirs.data(), mine_.data(), kShareBytes) == 0) return false;
  if (crypto_core_ristretto255_is_valid_point(theirs.data()) != 1) return false;
  std::array<unsigned char, crypto_scalarmult_ristretto255_BYTES> shared{};
  if (crypto_scalarmult_ristretto255(shared.data(), scalar_.data(), theirs.data()) != 0) return false;
  theirs_ = theirs;
  const Share& initiator = role_ == Role::initiator ? mine_ : theirs_;
  const Share& responder = role_ == Role::initiator ? theirs_ : mine_;
  crypto_hash_sha512_state h;
  crypto_hash_sha512_init(&h);
  putField(&h, "veydrop CPace ristretto255 key");
  putField(&h, sessionId_);
  putField(&h, bytes(shared));
  putField(&h, bytes(initiator));
  putField(&h, bytes(responder));
  crypto_hash_sha512_final(&h, key_.data());
  sodium_memzero(&h, sizeof h);
  sodium_memzero(shared.data(), shared.size());
  sodium_memzero(scalar_.data(), scalar_.size());  // one key per session
  keyed_ = true;
  return true;
}

CPace::Confirmation CPace::confirmationBy(Role role) const {
  Confirmation out{};
  const Share& initiator = role_ == Role::initiator ? mine_ : theirs_;
  const Share& responder = role_ == Role::initiator ? theirs_ : mine_;
  crypto_auth_hmacsha256_state h;
  crypto_auth_hmacsha256_init(&h, key_.data(), key_.size());
  putField(&h, role == Role::initiator ? "veydrop confirmation: initiator" : "veydrop confirmation: responder");
  putField(&h, channel_);
  putField(&h, sessionId_);
  putField(&h, bytes(initiator));
  putField(&h, bytes(responder));
  crypto_auth_hmacsha256_final(&h, out.data());
  sodium_memzero(&h, sizeof h);
  return out;
}

CPace::Confirmation CPace::confirmation() const {
  if (!keyed_) return Confirmation{};
  return confirmationBy(role_);
}

bool CPace::confirms(const Confirmation& theirs) const {
  if (!keyed_) return false;
  const Confirmation expected = confirmationBy(role_ == Role::initiator ? Role::responder : Role::initiator);
  return sodium_memcmp(expected.data(), theirs.data(), kConfirmationBytes) == 0;
}

}  // namespace brim
