#include "platform/NearbyLink.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>

namespace brim::nearby_code {

namespace {

// Slow enough that trying every code against one advertisement costs hours,
// fast enough for each advertiser a browser meets.
constexpr int kRounds = 4096;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kDigestBytes = 16;

std::string hex(const unsigned char* p, std::size_t n) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(digits[p[i] >> 4]);
    out.push_back(digits[p[i] & 15]);
  }
  return out;
}

std::string digest(const std::string& code, const std::string& salt) {
  std::array<unsigned char, kDigestBytes> out{};
  if (PKCS5_PBKDF2_HMAC(code.data(), int(code.size()), reinterpret_cast<const unsigned char*>(salt.data()),
                        int(salt.size()), kRounds, EVP_sha256(), int(out.size()), out.data()) != 1)
    return {};
  return hex(out.data(), out.size());
}

}  // namespace

NearbyInfo advertised(const std::string& code) {
  std::array<unsigned char, kSaltBytes> salt{};
  if (RAND_bytes(salt.data(), int(salt.size())) != 1) return {};
  std::string saltHex = hex(salt.data(), salt.size());
  return NearbyInfo{{"salt", saltHex}, {"code", digest(code, saltHex)}};
}

bool carries(const NearbyInfo& info, const std::string& code) {
  auto salt = info.find("salt");
  auto value = info.find("code");
  if (salt == info.end() || value == info.end() || salt->second.size() != kSaltBytes * 2) return false;
  std::string mine = digest(code, salt->second);
  return !mine.empty() && mine.size() == value->second.size() &&
         CRYPTO_memcmp(mine.data(), value->second.data(), mine.size()) == 0;
}

}  // namespace brim::nearby_code
