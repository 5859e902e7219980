// The program's end of the web host's frames against a host the test plays
// itself on the other end of the socket: frames come through whole, and
// whatever the host lies about (sizes, descriptors, the socket itself, how
// fast frames come) never reads outside what was mapped, and counts as the
// host's failure.
#include "platform/WebHostFrames.h"

#include "base/ManualQueue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brim {
namespace {

namespace fw = framewire;

// Memory as the host makes it: headers, then two slots of w x h.
struct HostMemory {
  int fd = -1;
  unsigned char* map = nullptr;
  std::uint64_t size = 0;
  HostMemory(std::uint64_t bytes, bool sealed) : size(bytes) {
    fd = memfd_create("test-frames", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    EXPECT_EQ(ftruncate(fd, off_t(bytes)), 0);
    if (sealed) EXPECT_EQ(fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW), 0);
    map = static_cast<unsigned char*>(mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
  }
  ~HostMemory() {
    munmap(map, size);
    close(fd);
  }
  void header(std::uint32_t slot, const fw::SlotHeader& h) { std::memcpy(map + fw::slotHeaderAt(slot), &h, sizeof h); }
};

constexpr int kW = 16, kH = 8;
constexpr std::uint64_t kSlotBytes = 4096;
constexpr std::uint64_t kMemory = fw::kHeadersBytes + 2 * kSlotBytes;

fw::SlotHeader goodHeader(std::uint32_t slot, std::uint64_t sequence) {
  return {fw::kMagic, kW, kH, kW * 4, fw::kHeadersBytes + slot * kSlotBytes, sequence};
}

class WebHostFramesTest : public ::testing::Test {
  // Public: the tables' cases play the host through it.
 public:
  void SetUp() override {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv), 0);
    host = sv[1];
    told = 0;
    failures.clear();
    released.clear();
    frames = std::make_unique<WebHostFrames>(sv[0]);
    frames->onFrame = [this] { ++told; };
    frames->onFailure = [this](const std::string& why) { failures.push_back(why); };
  }
  void TearDown() override {
    frames.reset();
    if (host >= 0) close(host);
  }

  // Sends what the host would, with the descriptors given; waits while the
  // socket is full, as a host that blocks would.
  void hostSends(const void* bytes, std::size_t n, std::vector<int> fds = {}) {
    iovec iov{const_cast<void*>(bytes), n};
    msghdr h{};
    h.msg_iov = &iov;
    h.msg_iovlen = 1;
    std::vector<char> control(CMSG_SPACE(sizeof(int) * fds.size()));
    if (!fds.empty()) {
      h.msg_control = control.data();
      h.msg_controllen = control.size();
      cmsghdr* c = CMSG_FIRSTHDR(&h);
      c->cmsg_level = SOL_SOCKET;
      c->cmsg_type = SCM_RIGHTS;
      c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
      std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
    }
    while (sendmsg(host, &h, MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
      ASSERT_EQ(errno, EAGAIN);
      hostReads();
      queue.runUntil([] { return false; }, Seconds{0.001});
    }
  }
  void send(const fw::FrameMessage& m, std::vector<int> fds = {}) { hostSends(&m, sizeof m, std::move(fds)); }
  void buffer(int fd, std::uint32_t generation = 1) {
    fw::FrameMessage m;
    m.kind = std::uint32_t(fw::Kind::buffer);
    m.generation = generation;
    send(m, {fd});
  }
  void frame(std::uint32_t slot, std::uint32_t generation = 1) {
    fw::FrameMessage m;
    m.kind = std::uint32_t(fw::Kind::frame);
    m.generation = generation;
    m.slot = slot;
    send(m);
  }
  // What the program sent so far: the slots it gave back, in order.
  void hostReads() {
    fw::FrameMessage m;
    while (recv(host, &m, sizeof m, MSG_DONTWAIT) == ssize_t(sizeof m))
      if (m.kind == std::uint32_t(fw::Kind::release)) released.push_back(m.slot);
  }
  bool until(const std::function<bool()>& pred) {
    return queue.runUntil([&] {
      hostReads();
      return pred();
    }, Seconds{10});
  }

  ManualQueue queue;
  ScopedMainQueue scoped{queue};
  int host = -1;
  std::unique_ptr<WebHostFrames> frames;
  int told = 0;
  std::vector<std::string> failures;
  std::vector<std::uint32_t> released;
};

std::uint32_t pixelAt(cairo_surface_t* s, int x, int y) {
  std::uint32_t p;
  std::memcpy(&p, cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + x * 4, 4);
  return p;
}

TEST_F(WebHostFramesTest, AFrameComesThroughWholeAndItsSlotGoesBack) {
  HostMemory mem(kMemory, true);
  for (int i = 0; i < kW * kH; ++i) std::memcpy(mem.map + fw::kHeadersBytes + kSlotBytes + i * 4, "\x10\x20\x30\xff", 4);
  mem.header(1, goodHeader(1, 1));
  buffer(mem.fd);
  frame(1);
  ASSERT_TRUE(until([&] { return told == 1; }));
  EXPECT_TRUE(released.empty()) << "given back before it was read";
  cairo_surface_t* image = frames->take();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(cairo_image_surface_get_width(image), kW);
  EXPECT_EQ(cairo_image_surface_get_height(image), kH);
  std::uint32_t expected;
  std::memcpy(&expected, "\x10\x20\x30\xff", 4);
  EXPECT_EQ(pixelAt(image, 0, 0), expected);
  EXPECT_EQ(pixelAt(image, kW - 1, kH - 1), expected);
  ASSERT_TRUE(until([&] { return released.size() == 1; }));
  EXPECT_EQ(released[0], 1u);
  EXPECT_TRUE(failures.empty());
}

// However fast the host says it has frames, one waits at most: the others
// go back unread, and the view is told once until it takes it.
TEST_F(WebHostFramesTest, FramesFasterThanTheViewDrawsWaitOneAtATime) {
  HostMemory mem(kMemory, true);
  mem.header(0, goodHeader(0, 1));
  mem.header(1, goodHeader(1, 2));
  buffer(mem.fd);
  constexpr int kFrames = 5000;
  for (int i = 0; i < kFrames; ++i) frame(std::uint32_t(i % 2));
  // Each frame but the last went back unread (releases the socket could
  // not take at once go out together: a slot is the host's or not).
  ASSERT_TRUE(until([&] { return frames->framesSkipped() == std::uint64_t(kFrames - 1) && !released.empty(); }));
  ASSERT_TRUE(until([&] { return released.back() == 0; }));
  EXPECT_EQ(told, 1);
  ASSERT_NE(frames->take(), nullptr);
  EXPECT_EQ(frames->framesTaken(), 1u);
  EXPECT_FALSE(frames->frameWaits());
  EXPECT_TRUE(failures.empty());
}

// The host's failures that show in the message itself, or in the memory it
// hands over.
TEST_F(WebHostFramesTest, AMessageOrMemoryThatDoesNotFitIsTheHostsFailure) {
  struct Case {
    const char* name;
    std::function<void(WebHostFramesTest&)> host;
  };
  const Case cases[] = {
      {"a buffer without its memory",
       [](WebHostFramesTest& t) {
         fw::FrameMessage m;
         m.kind = std::uint32_t(fw::Kind::buffer);
         t.send(m);
       }},
      {"a buffer with two descriptors",
       [](WebHostFramesTest& t) {
         HostMemory a(kMemory, true), b(kMemory, true);
         fw::FrameMessage m;
         m.kind = std::uint32_t(fw::Kind::buffer);
         t.send(m, {a.fd, b.fd});
       }},
      {"a buffer that is a pipe",
       [](WebHostFramesTest& t) {
         int p[2];
         ASSERT_EQ(pipe(p), 0);
         t.buffer(p[0]);
         close(p[0]);
         close(p[1]);
       }},
      {"memory the host could shrink under us", [](WebHostFramesTest& t) { t.buffer(HostMemory(kMemory, false).fd); }},
      {"memory too small for the headers", [](WebHostFramesTest& t) { t.buffer(HostMemory(64, true).fd); }},
      {"memory over the largest buffer",
       [](WebHostFramesTest& t) { t.buffer(HostMemory(fw::kLargestBuffer + 4096, true).fd); }},
      {"a frame before any buffer", [](WebHostFramesTest& t) { t.frame(0); }},
      {"a frame of another buffer",
       [](WebHostFramesTest& t) {
         HostMemory mem(kMemory, true);
         t.buffer(mem.fd, 1);
         t.frame(0, 2);
       }},
      {"a frame in no slot",
       [](WebHostFramesTest& t) {
         HostMemory mem(kMemory, true);
         t.buffer(mem.fd);
         t.frame(fw::kSlots);
       }},
      {"a message of the wrong size",
       [](WebHostFramesTest& t) {
         const std::uint32_t half[8] = {std::uint32_t(fw::Kind::frame)};
         t.hostSends(half, sizeof half);
       }},
      {"a message of no known kind",
       [](WebHostFramesTest& t) {
         fw::FrameMessage m;
         m.kind = 99;
         t.send(m);
       }},
      {"the host closes its end",
       [](WebHostFramesTest& t) {
         close(t.host);
         t.host = -1;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    c.host(*this);
    ASSERT_TRUE(until([&] { return !failures.empty(); })) << "taken as a good message";
    EXPECT_EQ(failures.size(), 1u);
    EXPECT_EQ(told, 0);
    EXPECT_EQ(frames->take(), nullptr);
  }
}

// Headers are read from memory the host can write at any time: each is
// checked against the mapping before any pixel is read.
TEST_F(WebHostFramesTest, AHeaderThatLiesIsTheHostsFailureAndNothingOutsideTheMemoryIsRead) {
  auto with = [](auto change) {
    fw::SlotHeader h = goodHeader(0, 1);
    change(h);
    return h;
  };
  struct Case {
    const char* name;
    fw::SlotHeader header;
  };
  const Case cases[] = {
      {"no magic", with([](fw::SlotHeader& h) { h.magic = 0; })},
      {"no width", with([](fw::SlotHeader& h) { h.width = 0; })},
      {"rows longer than the stride", with([](fw::SlotHeader& h) { h.stride = kW * 4 - 4; })},
      {"a stride that is no whole pixel", with([](fw::SlotHeader& h) { h.stride = kW * 4 + 1; })},
      {"more rows than the memory holds", with([](fw::SlotHeader& h) { h.height = kH * 100; })},
      {"a stride that runs past the end", with([](fw::SlotHeader& h) { h.stride = 1 << 20; })},
      {"pixels in the headers", with([](fw::SlotHeader& h) { h.offset = 0; })},
      {"pixels past the end", with([](fw::SlotHeader& h) { h.offset = kMemory; })},
      {"an offset that wraps around", with([](fw::SlotHeader& h) { h.offset = ~std::uint64_t(0) - 3; })},
      {"a side over the largest", with([](fw::SlotHeader& h) {
         h.width = fw::kLargestSide + 1;
         h.stride = h.width * 4;
       })},
      {"a frame no newer than the last", with([](fw::SlotHeader& h) { h.sequence = 0; })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    HostMemory mem(kMemory, true);
    mem.header(0, c.header);
    buffer(mem.fd);
    frame(0);
    ASSERT_TRUE(until([&] { return told == 1; }));
    EXPECT_EQ(frames->take(), nullptr);
    ASSERT_TRUE(until([&] { return !failures.empty(); }));
    EXPECT_EQ(failures.size(), 1u);
    hostReads();
    EXPECT_TRUE(released.empty()) << "a lying host was answered";
  }
}

// A second buffer (the page grew): its frames come through, the old one's
// slots are forgotten and a frame of the old one is a failure.
TEST_F(WebHostFramesTest, ANewBufferReplacesTheOld) {
  HostMemory first(kMemory, true), second(kMemory, true);
  first.header(0, goodHeader(0, 1));
  second.header(1, goodHeader(1, 2));
  buffer(first.fd, 1);
  frame(0, 1);
  ASSERT_TRUE(until([&] { return told == 1; }));
  buffer(second.fd, 2);
  frame(1, 2);
  ASSERT_TRUE(until([&] { return frames->frameWaits() && told == 2; }));
  ASSERT_NE(frames->take(), nullptr);
  ASSERT_TRUE(until([&] { return !released.empty(); }));
  EXPECT_EQ(released, std::vector<std::uint32_t>{1}) << "a slot of the old buffer was given back";
  frame(0, 1);
  ASSERT_TRUE(until([&] { return !failures.empty(); }));
}

}  // namespace
}  // namespace brim
