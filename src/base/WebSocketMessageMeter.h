#pragma once
// Follows the frames of an incoming websocket byte stream as it passes, to
// measure each whole message before anything is reassembled:
//
//   WebSocketMessageMeter meter(1'000'000);
//   std::size_t pass = meter.feed(bytes, n);  // hand on bytes[0, pass)
//   if (meter.over()) ...                     // then drop the connection
//
// - A message is its first data frame (text or binary) and every
//   continuation frame after it; its size is the sum of their payloads.
//   Control frames (close, ping, pong) may come between and count for none.
// - The verdict comes at a frame's header: a frame whose payload would take
//   its message past the cap is refused before one byte of that payload.
// - Once refused, every later feed is refused too (passes nothing).
// - Payload bytes are only counted, never kept; a header is at most 14 bytes.
//
// Any thread; one stream per meter.
#include <array>
#include <cstddef>
#include <cstdint>

namespace brim {

class WebSocketMessageMeter {
 public:
  explicit WebSocketMessageMeter(std::uint64_t maxMessage) : max_(maxMessage) {}

  // The next bytes of the stream. Returns how many of them come before the
  // header of the frame that took a message past the cap: all n while none
  // did. (A header begun in an earlier feed leaves 0.)
  std::size_t feed(const unsigned char* bytes, std::size_t n);

  bool over() const { return over_; }

 private:
  bool headerDone();

  std::uint64_t max_;
  std::array<unsigned char, 14> header_{};
  std::size_t have_ = 0;            // header bytes read
  std::uint64_t payloadLeft_ = 0;   // of the current frame
  std::uint64_t message_ = 0;       // of the message under way
  bool inMessage_ = false;          // a data frame without its final bit was seen
  bool over_ = false;
};

}  // namespace brim
