// The message meter against hand-built frame streams: whole messages are
// measured across their fragments, control frames between them count for
// nothing, and the verdict falls at the header of the frame that goes over.
#include "base/WebSocketMessageMeter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brim {
namespace {

// WebSocket opcodes; those from 8 up are control frames, which may come between the fragments of a
// message.
enum Op : unsigned { kCont = 0, kText = 1, kBinary = 2, kClose = 8, kPing = 9, kPong = 10 };

struct Frame {
  unsigned opcode;
  bool fin;
  std::uint64_t length;
  bool masked = false;
  bool longForm = false;  // the 64-bit length even for a small payload's stand-in
};

// A frame's header; its payload is length bytes of 'p' (only its header
// when the payload is too large to build, past 1 MiB).
std::string bytesOf(const Frame& f, bool withPayload = true) {
  std::string h;
  // FIN is the top bit and the opcode the low four, so a final text frame starts with 0x81.
  h += char((f.fin ? 0x80 : 0) | f.opcode);
  unsigned char maskBit = f.masked ? 0x80 : 0;
  // A length below 126 fits in the second byte. Up to 65535 that byte is 126 and two big-endian
  // bytes follow; beyond that it is 127 and eight follow. So 60'000 is written as 126, EA, 60.
  if (f.length < 126 && !f.longForm) {
    h += char(maskBit | f.length);
  } else if (f.length < 65536 && !f.longForm) {
    h += char(maskBit | 126);
    h += char(f.length >> 8);
    h += char(f.length & 0xff);
  } else {
    h += char(maskBit | 127);
    for (int i = 7; i >= 0; --i) h += char((f.length >> (8 * i)) & 0xff);
  }
  // The key sits between length and payload. The payload is not XORed with it.
  if (f.masked) h += "\x01\x02\x03\x04";
  if (withPayload && f.length <= (1u << 20)) h += std::string(f.length, 'p');
  return h;
}

// Comes to 2, 4 or 10 bytes by length form, plus 4 when masked: a masked frame of 50 bytes has a
// header of 6.
std::size_t headerSize(const Frame& f) { return bytesOf(f, false).size(); }

TEST(WebSocketMessageMeter, MeasuresWholeMessagesAndStopsAtTheHeaderThatGoesOver) {
  struct Case {
    const char* name;
    std::uint64_t cap;
    std::vector<Frame> frames;
    // An index into frames, empty when the whole stream passes.
    std::optional<std::size_t> overAt;  // the frame whose header is refused
  };
  // Totals carry over from frame to frame until FIN. With a cap of 100, 60 + 41 is refused at the
  // second data frame, with or without a ping between, and also when that frame has a text opcode
  // instead of a continuation. The 126-byte ping is refused under a cap of 1000 because control
  // frames may hold 125 at most.
  const std::vector<Case> cases = {
      {"one frame at the cap", 100, {{kText, true, 100}}, std::nullopt},
      {"one frame over the cap", 100, {{kText, true, 101}}, 0},
      {"each message measured alone", 100, {{kText, true, 100}, {kBinary, true, 100}, {kText, true, 100}}, std::nullopt},
      {"fragments adding up to the cap", 100, {{kText, false, 40}, {kCont, false, 40}, {kCont, true, 20}}, std::nullopt},
      {"fragments adding up to one byte more", 100, {{kText, false, 40}, {kCont, false, 40}, {kCont, true, 21}}, 2},
      {"a message after a fragmented one starts again from nothing",
       100,
       {{kText, false, 60}, {kCont, true, 40}, {kBinary, false, 60}, {kCont, true, 40}},
       std::nullopt},
      {"pings and pongs between fragments count for nothing",
       100,
       {{kText, false, 60}, {kPing, true, 125}, {kPong, true, 125}, {kCont, true, 40}},
       std::nullopt},
      {"a ping between does not hide the fragment that goes over",
       100,
       {{kText, false, 60}, {kPing, true, 10}, {kCont, true, 41}},
       2},
      {"a control frame longer than its kind allows", 1000, {{kPing, true, 126}}, 0},
      {"masked frames: the key is not payload", 100, {{kText, false, 50, true}, {kCont, true, 50, true}}, std::nullopt},
      {"masked and over", 100, {{kText, false, 50, true}, {kCont, true, 51, true}}, 1},
      {"16-bit lengths", 100'000, {{kBinary, false, 60'000}, {kCont, true, 40'000}}, std::nullopt},
      {"16-bit lengths, over", 100'000, {{kBinary, false, 60'000}, {kCont, true, 40'001}}, 1},
      {"64-bit length of a small frame", 100, {{kText, true, 100, false, true}}, std::nullopt},
      {"64-bit length past any cap", 1'000'000, {{kText, true, std::uint64_t{1} << 62}}, 0},
      {"the largest 64-bit length", 1'000'000, {{kText, true, ~std::uint64_t{0}}}, 0},
      {"a thousand small fragments over the cap",
       1'000,
       [] {
         std::vector<Frame> f{{kText, false, 1}};
         // With the first frame's byte, the frame at index 999 brings the total to 1000, still at
         // the cap; the one at index 1000 goes over.
         for (int i = 0; i < 1'000; ++i) f.push_back({kCont, false, 1});
         return f;
       }(),
       1'000},
      {"an unfinished message then a new first frame counts on", 100, {{kText, false, 60}, {kText, true, 41}}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string stream;
    // Byte offset of each frame, to turn a frame index into a position in the stream.
    std::vector<std::size_t> starts;
    for (const auto& f : c.frames) {
      starts.push_back(stream.size());
      stream += bytesOf(f);
    }
    auto* data = reinterpret_cast<const unsigned char*>(stream.data());

    // All at once: everything before the refused frame's header passes.
    WebSocketMessageMeter whole(c.cap);
    std::size_t passed = whole.feed(data, stream.size());
    EXPECT_EQ(whole.over(), c.overAt.has_value());
    // For fragments of 40, 40 and 21 bytes with two-byte headers, the third frame starts at 84, so
    // 84 bytes pass and none of its header does.
    EXPECT_EQ(passed, c.overAt ? starts[*c.overAt] : stream.size());
    // Each stream ends on a frame boundary, so in the passing cases this byte opens a new frame
    // and is accepted.
    EXPECT_EQ(whole.feed(data, 1), c.overAt ? 0u : 1u) << "nothing passes once over";

    // A byte at a time: the verdict falls on the header's last byte.
    WebSocketMessageMeter bytewise(c.cap);
    // Header bytes fed singly pass until the length is complete, so in the example above the
    // refusal comes at 85, the header's second byte, and not at 84.
    std::optional<std::size_t> fellAt;
    for (std::size_t i = 0; i < stream.size() && !fellAt; ++i)
      if (bytewise.feed(data + i, 1) == 0) fellAt = i;
    if (c.overAt)
      EXPECT_EQ(fellAt, starts[*c.overAt] + headerSize(c.frames[*c.overAt]) - 1);
    else
      EXPECT_EQ(fellAt, std::nullopt);
  }
}

TEST(WebSocketMessageMeter, A200MiBMessageInHalfMebibyteFragmentsIsRefusedAtTheFragmentThatCrossesTheCap) {
  const std::uint64_t cap = 1'000'000, fragment = 512 * 1024;
  WebSocketMessageMeter meter(cap);
  // One buffer serves as the payload of each fragment; headers are built without payload and fed
  // in a call of their own, so a refused header stops the loop before its payload is offered.
  const std::string payload(fragment, 'a');
  std::uint64_t delivered = 0;
  int frames = 0;
  for (; frames < 400; ++frames) {
    // 400 fragments of 512 KiB make up the 200 MiB; only the last would carry FIN.
    std::string f = bytesOf({frames == 0 ? unsigned(kText) : unsigned(kCont), frames == 399, fragment}, false);
    auto* h = reinterpret_cast<const unsigned char*>(f.data());
    if (meter.feed(h, f.size()) != f.size()) break;
    ASSERT_EQ(meter.feed(reinterpret_cast<const unsigned char*>(payload.data()), payload.size()), payload.size());
    delivered += fragment;
  }
  EXPECT_TRUE(meter.over());
  // The first fragment leaves the total at 524'288. The second would make it 1'048'576, above the
  // cap of 1'000'000, so the loop breaks with frames at 1.
  EXPECT_EQ(frames, 1) << "the second fragment takes the message to 1 MiB";
  EXPECT_LE(delivered, cap);
}

}  // namespace
}  // namespace brim
