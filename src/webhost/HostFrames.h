#pragma once
// The host's end of the frames socket (platform/WebHostFrameWire.h), when
// the program paints the page itself: the view draws in software, Qt's
// scene graph into an image; each time it has drawn something new, the
// view is rendered into a free slot of the memory shared with the program,
// and the program is told. Nothing changed, nothing is sent; with both
// slots held by the program, the newest change waits for one to come back.
//
// The program's pointer and keys reach the page as Qt's own events sent to
// the view's focus proxy (the widget the engine draws in). No other window
// of the engine's (a select's list, a tooltip) is let open.
//
// Everything here runs on Qt's event loop.
#include "platform/WebHostFrameWire.h"

#include <QObject>
#include <QPointer>

#include <cstdint>

class QSocketNotifier;
class QWidget;

class HostFrames final : public QObject {
 public:
  // fd: the frames socket. view: the page's view, which this sizes and shows.
  HostFrames(QWidget& view, int fd, QObject* parent = nullptr);
  ~HostFrames() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void receive();
  void handle(const brim::framewire::FrameMessage& m);
  void pointer(const brim::framewire::FrameMessage& m);
  void key(const brim::framewire::FrameMessage& m);
  void watchDrawing();
  void changed();
  void draw();
  // Memory for frames of this size (device pixels), made anew when it is too small.
  bool room(int width, int height);
  bool send(const brim::framewire::FrameMessage& m, int fd = -1);

  QWidget& view_;
  int fd_;
  QSocketNotifier* reader_;
  QPointer<QWidget> drawing_;  // the focus proxy we watch
  int memory_ = -1;
  unsigned char* map_ = nullptr;
  std::uint64_t mapSize_ = 0;
  std::uint64_t slotBytes_ = 0;
  std::uint32_t generation_ = 0;
  std::uint32_t free_ = (1u << brim::framewire::kSlots) - 1;  // slots not held by the program (bits)
  std::uint64_t sequence_ = 0;
  bool visible_ = false;
  bool dirty_ = false;
  bool drawQueued_ = false;
  bool rendering_ = false;
};
