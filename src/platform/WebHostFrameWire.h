#pragma once
// What brimlet-webhost and the program say on the frames socket, when the
// host draws its page into memory it shares with the program instead of
// into a window: the page's frames one way, the pointer and keys back.
// Plain C++17 and no library: the host (Qt) and the program both read it.
//
// The socket is a SOCK_SEQPACKET pair (fd 4 of the host): each message is
// one FrameMessage, nothing more or less. The host makes the memory (a
// memfd sealed against shrinking, so that what the program mapped stays
// there whatever the host does) and passes it with a "buffer" message,
// numbered by its generation. The memory holds kSlots frames: the header
// of slot i at slotHeaderAt(i), its pixels where the header says (32-bit
// premultiplied ARGB in the machine's byte order, as cairo's ARGB32 and
// Qt's ARGB32_Premultiplied). The host draws only into a slot the program
// does not hold: "frame" hands the slot over, "release" gives it back; a
// release of an older generation means nothing.
//
// The program checks everything it reads from the host (the message, the
// memory, each header) before use; a message or header that does not fit
// is the host's failure.
#include <cstdint>

namespace brim::framewire {

constexpr std::uint32_t kMagic = 0x314d4642;  // "BFM1"
constexpr std::uint32_t kSlots = 2;
// The headers' page; the pixels come after it.
constexpr std::uint64_t kHeadersBytes = 4096;
constexpr std::uint64_t slotHeaderAt(std::uint32_t slot) { return std::uint64_t(slot) * 64; }
// A frame's side, in device pixels: the theater view at scale 2 is well inside.
constexpr std::uint32_t kLargestSide = 4096;
constexpr std::uint64_t kLargestBuffer = kHeadersBytes + std::uint64_t(kSlots) * kLargestSide * kLargestSide * 4;

struct SlotHeader {
  std::uint32_t magic;
  std::uint32_t width;   // device pixels
  std::uint32_t height;
  std::uint32_t stride;  // bytes from one row to the next
  std::uint64_t offset;  // of the first row, from the start of the memory
  std::uint64_t sequence;  // grows with each frame the host draws
};

enum class Kind : std::uint32_t {
  buffer = 1,   // host: the memory (its fd attached), of this generation
  frame = 2,    // host: slot holds a new frame
  release = 3,  // program: slot is the host's again
  size = 4,     // program: the page's size in points (x, y)
  visible = 5,  // program: the page shows (slot 1) or not (0)
  pointer = 6,  // program: event (PointerEvent) at x, y (points)
  key = 7,      // program: event (1 press, 2 release), keyval, text
};

enum class PointerEvent : std::uint32_t { press = 1, release = 2, motion = 3, wheel = 4, leave = 5 };

// Modifier bits.
constexpr std::uint32_t kShift = 1, kControl = 2, kAlt = 4, kMeta = 8;

struct FrameMessage {
  std::uint32_t kind = 0;
  std::uint32_t generation = 0;
  std::uint32_t slot = 0;
  std::uint32_t event = 0;
  float x = 0, y = 0;
  float dx = 0, dy = 0;      // wheel: steps (one per notch), down and right positive
  std::uint32_t button = 0;  // 1 left, 2 middle, 3 right
  std::uint32_t buttons = 0;  // held: bit 0 left, 1 middle, 2 right
  std::uint32_t modifiers = 0;
  std::uint32_t keyval = 0;  // an X keysym
  std::uint32_t textLength = 0;
  char text[12] = {};        // UTF-8, not terminated
};
static_assert(sizeof(FrameMessage) == 64, "one fixed size on the wire");

}  // namespace brim::framewire
