#include "platform/WebHostFrames.h"

#include "base/MainQueue.h"

#include <glib-unix.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brim {

namespace fw = framewire;

namespace {

// Whether a header read from the host's memory describes a frame that lies
// wholly inside a mapping of mapSize bytes. The bounds keep every product
// far from overflowing 64 bits.
bool frameFits(const fw::SlotHeader& h, std::uint64_t mapSize) {
  if (h.magic != fw::kMagic) return false;
  if (h.width == 0 || h.height == 0 || h.width > fw::kLargestSide || h.height > fw::kLargestSide) return false;
  if (h.stride % 4 != 0 || h.stride < std::uint64_t(h.width) * 4 || h.stride > std::uint64_t(fw::kLargestSide) * 4) return false;
  if (h.offset % 4 != 0 || h.offset < fw::kHeadersBytes || h.offset > mapSize) return false;
  const std::uint64_t spans = std::uint64_t(h.stride) * (h.height - 1) + std::uint64_t(h.width) * 4;
  return mapSize - h.offset >= spans;
}

}  // namespace

WebHostFrames::WebHostFrames(int fd) : fd_(fd) {
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  readWatch_ = SourceId(g_unix_fd_add(fd_, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                      [](gint fd, GIOCondition c, gpointer self) -> gboolean { return onReadable(fd, c, self); },
                                      this));
}

WebHostFrames::~WebHostFrames() {
  readWatch_.remove();
  writeWatch_.remove();
  unmap();
  if (image_) cairo_surface_destroy(image_);
  close(fd_);
}

void WebHostFrames::unmap() {
  if (map_) munmap(const_cast<unsigned char*>(map_), mapSize_);
  map_ = nullptr;
  mapSize_ = 0;
}

void WebHostFrames::fail(const std::string& why) {
  if (failed_) return;
  failed_ = true;
  readWatch_.remove();
  writeWatch_.remove();
  // Told on a later turn: the owner may well destroy us.
  MainQueue::main().post([weak = weak_.get(), why] {
    if (weak && weak->onFailure) weak->onFailure(why);
  });
}

int WebHostFrames::onReadable(int, unsigned, void* self) {
  static_cast<WebHostFrames*>(self)->receive();
  return G_SOURCE_CONTINUE;
}

void WebHostFrames::receive() {
  auto weak = weak_.get();
  for (int i = 0; i < kMessagesPerTurn && !failed_; ++i) {
    fw::FrameMessage m;
    // Room for more descriptors than any message may carry: the extra ones
    // are closed, not left open in our process.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 8)];
    iovec iov{&m, sizeof m};
    msghdr h{};
    h.msg_iov = &iov;
    h.msg_iovlen = 1;
    h.msg_control = control;
    h.msg_controllen = sizeof control;
    const ssize_t n = recvmsg(fd_, &h, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    int fds[8];
    std::size_t nfds = 0;
    if (n >= 0) {
      for (cmsghdr* c = CMSG_FIRSTHDR(&h); c; c = CMSG_NXTHDR(&h, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t k = 0; k < count && nfds < 8; ++k) std::memcpy(&fds[nfds++], CMSG_DATA(c) + k * sizeof(int), sizeof(int));
      }
    }
    auto closeAll = [&] {
      for (std::size_t k = 0; k < nfds; ++k) close(fds[k]);
    };
    if (n <= 0) {
      closeAll();
      return fail(n == 0 ? "it closed its frames" : "its frames broke");
    }
    if ((h.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) || std::size_t(n) != sizeof m) {
      closeAll();
      return fail("a frame message of the wrong size");
    }
    handle(m, fds, nfds);
    closeAll();
    if (!weak) return;
  }
}

void WebHostFrames::handle(const fw::FrameMessage& m, int* fds, std::size_t nfds) {
  switch (fw::Kind(m.kind)) {
    case fw::Kind::buffer:
      if (nfds != 1) return fail("a buffer without its memory");
      if (!mapBuffer(fds[0], m.generation)) return fail("a buffer that does not fit");
      return;
    case fw::Kind::frame: {
      if (nfds != 0) return fail("a frame with descriptors");
      if (!map_ || m.generation != generation_ || m.slot >= fw::kSlots) return fail("a frame of no buffer");
      if (waiting_ && *waiting_ != m.slot) {
        // A newer frame: the one waiting goes back unseen.
        release(*waiting_);
        ++skipped_;
      }
      const bool told = waiting_.has_value();
      waiting_ = m.slot;
      // Handed to us again: a release of it not yet sent would give back what we now hold.
      owedReleases_ &= ~(1u << m.slot);
      if (!told && onFrame) onFrame();
      return;
    }
    default:
      return fail("a frame message of no known kind");
  }
}

bool WebHostFrames::mapBuffer(int fd, std::uint32_t generation) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const auto size = std::uint64_t(st.st_size);
  if (size < fw::kHeadersBytes + 4 || size > fw::kLargestBuffer) return false;
  // Unsealed, the host could shrink it under our mapping, and reading a
  // frame would then end the program.
  const int seals = fcntl(fd, F_GET_SEALS);
  if (seals < 0 || !(seals & F_SEAL_SHRINK)) return false;
  void* p = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return false;
  unmap();
  map_ = static_cast<const unsigned char*>(p);
  mapSize_ = size;
  generation_ = generation;
  // The slots of the old buffer are gone with it; what we show stays.
  waiting_.reset();
  owedReleases_ = 0;
  return true;
}

cairo_surface_t* WebHostFrames::take() {
  if (!waiting_ || failed_ || !map_) return image_;
  const std::uint32_t slot = *waiting_;
  waiting_.reset();
  // Read once: the host may write the header meanwhile; the copy is what we check and use.
  fw::SlotHeader h;
  std::memcpy(&h, map_ + fw::slotHeaderAt(slot), sizeof h);
  if (!frameFits(h, mapSize_)) {
    fail("a frame that does not fit its buffer");
    return image_;
  }
  if (h.sequence <= lastSequence_) {
    fail("a frame older than the last one");
    return image_;
  }
  lastSequence_ = h.sequence;
  const int w = int(h.width), ht = int(h.height);
  if (!image_ || cairo_image_surface_get_width(image_) != w || cairo_image_surface_get_height(image_) != ht) {
    if (image_) cairo_surface_destroy(image_);
    image_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, ht);
  }
  cairo_surface_flush(image_);
  unsigned char* dst = cairo_image_surface_get_data(image_);
  const int dstStride = cairo_image_surface_get_stride(image_);
  if (dst) {
    const unsigned char* src = map_ + h.offset;
    for (int y = 0; y < ht; ++y) std::memcpy(dst + std::ptrdiff_t(y) * dstStride, src + std::uint64_t(y) * h.stride, std::size_t(w) * 4);
  }
  cairo_surface_mark_dirty(image_);
  ++taken_;
  release(slot);
  return image_;
}

void WebHostFrames::release(std::uint32_t slot) {
  owedReleases_ |= 1u << slot;
  flushReleases();
}

void WebHostFrames::flushReleases() {
  for (std::uint32_t slot = 0; slot < fw::kSlots; ++slot) {
    if (!(owedReleases_ & (1u << slot))) continue;
    fw::FrameMessage m;
    m.kind = std::uint32_t(fw::Kind::release);
    m.generation = generation_;
    m.slot = slot;
    if (!send(m)) break;
    owedReleases_ &= ~(1u << slot);
  }
  // A host that reads nothing more is the stall check's (over its other socket).
  if (owedReleases_ && !writeWatch_.active() && !failed_)
    writeWatch_ = SourceId(g_unix_fd_add(fd_, G_IO_OUT,
                                         [](gint fd, GIOCondition c, gpointer self) -> gboolean { return onWritable(fd, c, self); },
                                         this));
}

int WebHostFrames::onWritable(int, unsigned, void* self) {
  auto* frames = static_cast<WebHostFrames*>(self);
  frames->writeWatch_.release();
  frames->flushReleases();
  return G_SOURCE_REMOVE;
}

bool WebHostFrames::send(const fw::FrameMessage& m) {
  if (failed_) return false;
  for (;;) {
    const ssize_t n = ::send(fd_, &m, sizeof m, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    return n == ssize_t(sizeof m);
  }
}

void WebHostFrames::sendSize(int width, int height) {
  fw::FrameMessage m;
  m.kind = std::uint32_t(fw::Kind::size);
  m.x = float(std::clamp(width, 1, int(fw::kLargestSide)));
  m.y = float(std::clamp(height, 1, int(fw::kLargestSide)));
  send(m);
}

void WebHostFrames::sendVisible(bool visible) {
  fw::FrameMessage m;
  m.kind = std::uint32_t(fw::Kind::visible);
  m.slot = visible ? 1 : 0;
  send(m);
}

void WebHostFrames::sendPointer(fw::PointerEvent event, double x, double y, std::uint32_t button, std::uint32_t buttons,
                                std::uint32_t modifiers, double dx, double dy) {
  fw::FrameMessage m;
  m.kind = std::uint32_t(fw::Kind::pointer);
  m.event = std::uint32_t(event);
  m.x = float(x);
  m.y = float(y);
  m.dx = float(dx);
  m.dy = float(dy);
  m.button = button;
  m.buttons = buttons;
  m.modifiers = modifiers;
  // A motion the socket cannot take is followed by another soon enough.
  send(m);
}

void WebHostFrames::sendKey(bool press, std::uint32_t keyval, std::uint32_t modifiers, const std::string& text) {
  fw::FrameMessage m;
  m.kind = std::uint32_t(fw::Kind::key);
  m.event = press ? 1 : 2;
  m.keyval = keyval;
  m.modifiers = modifiers;
  // Whole characters only: a key's text is one or two of them.
  std::size_t n = std::min(text.size(), sizeof m.text);
  while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  std::memcpy(m.text, text.data(), n);
  m.textLength = std::uint32_t(n);
  send(m);
}

}  // namespace brim
