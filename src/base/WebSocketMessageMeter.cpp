#include "base/WebSocketMessageMeter.h"

#include <algorithm>

namespace brim {
namespace {

// Control frames carry at most this much (the protocol's own rule).
constexpr std::uint64_t kMaxControlPayload = 125;

}  // namespace

std::size_t WebSocketMessageMeter::feed(const unsigned char* bytes, std::size_t n) {
  if (over_) return 0;
  std::size_t at = 0, headerStart = 0;
  while (at < n) {
    if (payloadLeft_ > 0) {
      auto skip = static_cast<std::size_t>(std::min<std::uint64_t>(payloadLeft_, n - at));
      payloadLeft_ -= skip;
      at += skip;
      continue;
    }
    if (have_ == 0) headerStart = at;
    header_[have_++] = bytes[at++];
    if (have_ < 2) continue;
    std::size_t need = 2 + ((header_[1] & 0x80) ? 4 : 0);
    unsigned len7 = header_[1] & 0x7f;
    if (len7 == 126) need += 2;
    if (len7 == 127) need += 8;
    if (have_ == need && !headerDone()) {
      over_ = true;
      return headerStart;
    }
  }
  return n;
}

bool WebSocketMessageMeter::headerDone() {
  have_ = 0;
  bool fin = header_[0] & 0x80;
  unsigned opcode = header_[0] & 0x0f;
  unsigned len7 = header_[1] & 0x7f;
  std::uint64_t len = len7;
  if (len7 == 126) len = (std::uint64_t{header_[2]} << 8) | header_[3];
  if (len7 == 127) {
    len = 0;
    for (int i = 2; i < 10; ++i) len = (len << 8) | header_[i];
  }
  payloadLeft_ = len;
  if (opcode & 0x8) return len <= kMaxControlPayload;
  // A data frame that is not a continuation starts a message; one that
  // comes while a message is still open (a protocol fault the connection
  // ends on) goes on counting into it.
  if (opcode != 0 && !inMessage_) message_ = 0;
  if (len > max_ - std::min(message_, max_)) return false;
  message_ += len;
  inMessage_ = !fin;
  if (fin) message_ = 0;
  return true;
}

}  // namespace brim
