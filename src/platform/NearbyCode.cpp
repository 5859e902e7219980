#include "platform/NearbyLink.h"

#include <openssl/sha.h>

#include <cstdio>

namespace brim::nearby_code {

namespace {

// The first kHintBits of a digest of the code, in hex: codes spread evenly
// over the hints whatever letters they favour.
std::string hintOf(const std::string& code) {
  static_assert(kHintBits == 12, "three hex digits");
  const std::string input = std::string("veydrop code hint") + '\0' + code;
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
  char out[4];
  std::snprintf(out, sizeof out, "%03x", unsigned(digest[0]) << 4 | unsigned(digest[1]) >> 4);
  return out;
}

}  // namespace

NearbyInfo advertised(const std::string& code) { return NearbyInfo{{"code", hintOf(code)}}; }

bool matches(const NearbyInfo& info, const std::string& code) {
  auto hint = info.find("code");
  return hint != info.end() && hint->second == hintOf(code);
}

}  // namespace brim::nearby_code
