#pragma once
// The program's end of brimlet-webhost's frames socket (WebHostFrameWire.h):
// maps the memory the host draws its page into, read-only, and takes the
// newest frame out of it when the view draws; sends the page's size, whether
// it shows, and the pointer and keys.
//
// The host is a peer like any other. A buffer is mapped only when it is one
// memfd, sealed against shrinking, of a size inside kLargestBuffer; each
// header is read once and checked against the mapping before a pixel is
// read. Anything else (a message of the wrong size or kind, a frame of
// another buffer, a header that lies, the socket's end) is the host's
// failure: onFailure, once, on a later turn; nothing more is read.
//
// However fast the host says it has frames, at most one waits: a newer one
// gives the waiting slot back unread, and onFrame is told once until
// take(). At most kMessagesPerTurn messages are read per turn of the loop.
//
// Main thread only; reads on the GLib main context.
#include "base/GlibHandles.h"
#include "base/WeakPtr.h"
#include "platform/WebHostFrameWire.h"

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace brim {

class WebHostFrames {
 public:
  static constexpr int kMessagesPerTurn = 256;

  // fd: the program's end of a SOCK_SEQPACKET pair; owned from now on.
  explicit WebHostFrames(int fd);
  ~WebHostFrames();
  WebHostFrames(const WebHostFrames&) = delete;
  WebHostFrames& operator=(const WebHostFrames&) = delete;

  // A frame waits to be taken.
  std::function<void()> onFrame;
  // The host broke the wire's rules, or closed it.
  std::function<void(const std::string& why)> onFailure;

  // Copies the waiting frame, if any, into an image of ours and gives its
  // slot back. The last frame taken (null before the first); it stays ours
  // until the next call.
  cairo_surface_t* take();
  bool frameWaits() const { return waiting_.has_value(); }
  std::uint64_t framesTaken() const { return taken_; }
  std::uint64_t framesSkipped() const { return skipped_; }

  void sendSize(int width, int height);
  void sendVisible(bool visible);
  void sendPointer(framewire::PointerEvent event, double x, double y, std::uint32_t button, std::uint32_t buttons,
                   std::uint32_t modifiers, double dx = 0, double dy = 0);
  void sendKey(bool press, std::uint32_t keyval, std::uint32_t modifiers, const std::string& text);

 private:
  static int onReadable(int fd, unsigned condition, void* self);
  static int onWritable(int fd, unsigned condition, void* self);
  void receive();
  void handle(const framewire::FrameMessage& m, int* fds, std::size_t nfds);
  bool mapBuffer(int fd, std::uint32_t generation);
  void unmap();
  void release(std::uint32_t slot);
  void flushReleases();
  bool send(const framewire::FrameMessage& m);
  void fail(const std::string& why);

  int fd_;
  SourceId readWatch_, writeWatch_;
  const unsigned char* map_ = nullptr;
  std::uint64_t mapSize_ = 0;
  std::uint32_t generation_ = 0;
  std::optional<std::uint32_t> waiting_;
  std::uint32_t owedReleases_ = 0;  // slots whose release the socket could not take yet (bits)
  std::uint64_t lastSequence_ = 0;
  std::uint64_t taken_ = 0, skipped_ = 0;
  cairo_surface_t* image_ = nullptr;
  bool failed_ = false;
  WeakPtrFactory<WebHostFrames> weak_{this};  // last member
};

}  // namespace brim
