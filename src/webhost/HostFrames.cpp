/*
 * Turns the paint events of the engine's widget into frames in shared memory, and the program's
 * messages into Qt events, sizes and visibility. A change goes from eventFilter() through
 * changed(), which queues a single draw(), to room() for the memory and send() for the notice.
 * Messages go from receive() to handle(), where a released slot can set off a draw that had to
 * wait. The two directions meet in free_, dirty_ and generation_: draw() writes to a slot whose
 * bit in free_ is set, and a release counts if it names the current generation.
 */
#include "HostFrames.h"

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSocketNotifier>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fw = brim::framewire;

namespace {

constexpr std::uint64_t kPage = 4096;

Qt::KeyboardModifiers modifiersOf(std::uint32_t m) {
  Qt::KeyboardModifiers q;
  if (m & fw::kShift) q |= Qt::ShiftModifier;
  if (m & fw::kControl) q |= Qt::ControlModifier;
  if (m & fw::kAlt) q |= Qt::AltModifier;
  if (m & fw::kMeta) q |= Qt::MetaModifier;
  return q;
}

// Buttons 4 to 7, which X uses for the wheel, give NoButton, and pointer() then drops the event;
// the wheel has a message of its own.
Qt::MouseButton buttonOf(std::uint32_t b) {
  switch (b) {
    case 1: return Qt::LeftButton;
    case 2: return Qt::MiddleButton;
    case 3: return Qt::RightButton;
    case 8: return Qt::BackButton;
    case 9: return Qt::ForwardButton;
    default: return Qt::NoButton;
  }
}

Qt::MouseButtons buttonsOf(std::uint32_t held) {
  Qt::MouseButtons q;
  if (held & 1) q |= Qt::LeftButton;
  if (held & 2) q |= Qt::MiddleButton;
  if (held & 4) q |= Qt::RightButton;
  return q;
}

// The keys that type nothing, by their X keysym.
int specialKey(std::uint32_t keysym) {
  // Left and right modifiers share one Qt key. A result of 0 means the keysym is not listed, and
  // key() then falls back on the text.
  static const std::pair<std::uint32_t, int> keys[] = {
      {0xff08, Qt::Key_Backspace}, {0xff09, Qt::Key_Tab},     {0xfe20, Qt::Key_Backtab}, {0xff0d, Qt::Key_Return},
      {0xff8d, Qt::Key_Enter},     {0xff1b, Qt::Key_Escape},  {0xffff, Qt::Key_Delete},  {0xff63, Qt::Key_Insert},
      {0xff50, Qt::Key_Home},      {0xff57, Qt::Key_End},     {0xff51, Qt::Key_Left},    {0xff52, Qt::Key_Up},
      {0xff53, Qt::Key_Right},     {0xff54, Qt::Key_Down},    {0xff55, Qt::Key_PageUp},  {0xff56, Qt::Key_PageDown},
      {0xffe1, Qt::Key_Shift},     {0xffe2, Qt::Key_Shift},   {0xffe3, Qt::Key_Control}, {0xffe4, Qt::Key_Control},
      {0xffe9, Qt::Key_Alt},       {0xffea, Qt::Key_Alt},     {0xffeb, Qt::Key_Meta},    {0xffec, Qt::Key_Meta},
      {0x0020, Qt::Key_Space},
  };
  for (const auto& [sym, key] : keys)
    if (sym == keysym) return key;
  return 0;
}

// Asked before any coordinate is used: a NaN passes through std::clamp unchanged, and converting
// it to int is undefined.
bool finite(const fw::FrameMessage& m) {
  return std::isfinite(m.x) && std::isfinite(m.y) && std::isfinite(m.dx) && std::isfinite(m.dy);
}

}  // namespace

HostFrames::HostFrames(QWidget& view, int fd, QObject* parent) : QObject(parent), view_(view), fd_(fd) {
  // Drawing must not stall the event loop: with the socket full, send() returns false and the
  // frame stays pending.
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  reader_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
  connect(reader_, &QSocketNotifier::activated, this, [this] { receive(); });
  // The engine makes the widget it draws in when the page first needs it,
  // and anew after its renderer went.
  view_.installEventFilter(this);
  watchDrawing();
  // No window of the engine's own (a select's list, a tooltip) opens: none
  // would reach the frames, and a popup would hold the pointer meanwhile.
  qApp->installEventFilter(this);
}

HostFrames::~HostFrames() {
  qApp->removeEventFilter(this);
  if (map_) munmap(map_, mapSize_);
  if (memory_ >= 0) close(memory_);
}

// Follows the focus proxy as the engine replaces it. drawing_ is a QPointer, so a destroyed widget
// reads as null here and is not touched. A new widget counts as a change, since nothing it shows
// has been sent yet.
void HostFrames::watchDrawing() {
  QWidget* proxy = view_.focusProxy();
  if (proxy == drawing_) return;
  if (drawing_) drawing_->removeEventFilter(this);
  drawing_ = proxy;
  if (drawing_) drawing_->installEventFilter(this);
  changed();
}

// Sits on the application as well as on view_ and drawing_, so one event may come by twice;
// changed() bears that, as it queues no second draw. Every path returns false: events are watched,
// not swallowed.
bool HostFrames::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show && watched != &view_) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget && widget->isWindow()) {
      // Closing the window inside its own Show event would pull it away while Qt is still showing
      // it, so that waits for a later turn. The window may be destroyed by then, hence the
      // QPointer.
      QPointer<QWidget> w = widget;
      QMetaObject::invokeMethod(
          this,
          [w] {
            if (w) w->close();
          },
          Qt::QueuedConnection);
    }
    return false;
  }
  if (watched == &view_) {
    // At ChildAdded the child may still be under construction and the focus proxy not yet set, so
    // the look at it is queued.
    if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved)
      QMetaObject::invokeMethod(this, [this] { watchDrawing(); }, Qt::QueuedConnection);
    return false;
  }
  // Our own render paints it too: that is no change.
  if (watched == drawing_ && event->type() == QEvent::Paint && !rendering_) changed();
  return false;
}

void HostFrames::changed() {
  // Outlives the queued draw: if draw() finds no free slot or a hidden view, this stays set, and a
  // later release or show starts another.
  dirty_ = true;
  if (drawQueued_) return;
  drawQueued_ = true;
  // After the paint under way: the widget's image is then whole.
  QMetaObject::invokeMethod(
      this,
      [this] {
        drawQueued_ = false;
        draw();
      },
      Qt::QueuedConnection);
}

bool HostFrames::room(int width, int height) {
  // Rounds up to whole pages: 800 x 600 takes 1,920,000 bytes, or 468.75 pages, so the slot gets
  // 469 pages, 1,921,024 bytes.
  const std::uint64_t needed = (std::uint64_t(width) * 4 * height + kPage - 1) / kPage * kPage;
  // A smaller frame reuses the memory; slotBytes_, and with it the offset of each slot, stays as
  // it was.
  if (map_ && needed <= slotBytes_) return true;
  if (map_) munmap(map_, mapSize_);
  if (memory_ >= 0) close(memory_);
  map_ = nullptr;
  memory_ = -1;
  const std::uint64_t size = fw::kHeadersBytes + fw::kSlots * needed;
  const int fd = memfd_create("brimlet-frames", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return false;
  void* p = MAP_FAILED;
  // The size comes first, then the seals: after them the file can neither shrink nor grow, so
  // neither process can cut it from under the other's mapping, where an access would raise SIGBUS.
  // F_SEAL_SEAL bars adding further seals.
  if (ftruncate(fd, off_t(size)) == 0 && fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) == 0)
    p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    close(fd);
    return false;
  }
  memory_ = fd;
  map_ = static_cast<unsigned char*>(p);
  mapSize_ = size;
  slotBytes_ = needed;
  // New memory starts with every slot free, even if the program still holds some of the old one.
  // Its late releases carry the old generation, and handle() ignores them.
  ++generation_;
  free_ = (1u << fw::kSlots) - 1;
  fw::FrameMessage m;
  m.kind = std::uint32_t(fw::Kind::buffer);
  m.generation = generation_;
  if (send(m, memory_)) return true;
  // Unknown to the program, its frames would be lies: made again next time.
  munmap(map_, mapSize_);
  close(memory_);
  map_ = nullptr;
  memory_ = -1;
  return false;
}

void HostFrames::draw() {
  if (!dirty_ || !visible_) return;
  std::uint32_t slot = 0;
  while (slot < fw::kSlots && !(free_ & (1u << slot))) ++slot;
  if (slot == fw::kSlots) return;  // again when the program gives one back
  const double dpr = view_.devicePixelRatioF();
  // Rounded up so that a part of a device pixel still has room: 801 units at a ratio of 1.25 make
  // 1001.25, so 1002 pixels.
  const int width = std::clamp(int(std::ceil(view_.width() * dpr)), 1, int(fw::kLargestSide));
  const int height = std::clamp(int(std::ceil(view_.height() * dpr)), 1, int(fw::kLargestSide));
  if (!room(width, height)) return;
  // Cleared once a slot and its memory are certain, so that the early returns above keep the
  // change pending.
  dirty_ = false;
  const std::uint64_t offset = fw::kHeadersBytes + slot * slotBytes_;
  // The image wraps the shared memory itself: rendering writes straight into the slot, with no
  // copy.
  QImage image(map_ + offset, width, height, width * 4, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::black);
  // Without this flag the paint events of render() would count as a change, and each frame would
  // ask for the next without end.
  rendering_ = true;
  view_.render(&image);
  rendering_ = false;
  // Pixels, then header, then message: the program hears of the slot when both are in place.
  const fw::SlotHeader h{fw::kMagic, std::uint32_t(width), std::uint32_t(height), std::uint32_t(width * 4), offset, ++sequence_};
  std::memcpy(map_ + fw::slotHeaderAt(slot), &h, sizeof h);
  free_ &= ~(1u << slot);
  fw::FrameMessage m;
  m.kind = std::uint32_t(fw::Kind::frame);
  m.generation = generation_;
  m.slot = slot;
  if (!send(m)) {
    // The program was not told of this slot, so no release would come for it: it is taken back
    // here.
    free_ |= 1u << slot;
    dirty_ = true;
  }
}

bool HostFrames::send(const fw::FrameMessage& m, int fd) {
  iovec iov{const_cast<fw::FrameMessage*>(&m), sizeof m};
  msghdr h{};
  h.msg_iov = &iov;
  h.msg_iovlen = 1;
  // The descriptor travels beside the message as SCM_RIGHTS. The kernel gives the receiver a
  // descriptor of its own, so memory_ stays ours to close.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  if (fd >= 0) {
    h.msg_control = control;
    h.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&h);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
  }
  for (;;) {
    // A program that reads nothing for long is one that ended, which the
    // other socket tells.
    const ssize_t n = sendmsg(fd_, &h, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    return n == ssize_t(sizeof m);
  }
}

void HostFrames::receive() {
  // At most 256 rounds a turn, so that a flood of messages leaves the loop turning; the notifier
  // fires again while any are left.
  for (int i = 0; i < 256; ++i) {
    fw::FrameMessage m;
    const ssize_t n = recv(fd_, &m, sizeof m, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      // The program went: the other socket ends the host.
      reader_->setEnabled(false);
      return;
    }
    if (n != ssize_t(sizeof m)) continue;
    handle(m);
  }
}

void HostFrames::handle(const fw::FrameMessage& m) {
  switch (fw::Kind(m.kind)) {
    case fw::Kind::release:
      // The bound on the slot also keeps the shift below in range. A slot released twice sets the
      // same bit again, which changes nothing.
      if (m.generation != generation_ || m.slot >= fw::kSlots) return;
      free_ |= 1u << m.slot;
      if (dirty_) changed();
      return;
    case fw::Kind::size: {
      if (!finite(m)) return;
      const double dpr = view_.devicePixelRatioF();
      // The size comes in logical units but the limit is in device pixels: at a ratio of 2 the
      // view may be half of kLargestSide.
      const int most = int(fw::kLargestSide / std::max(1.0, dpr));
      view_.resize(std::clamp(int(m.x), 1, most), std::clamp(int(m.y), 1, most));
      changed();
      return;
    }
    case fw::Kind::visible:
      visible_ = m.slot != 0;
      // Hidden, the page stops drawing; a video in it stops costing.
      view_.setVisible(visible_);
      if (visible_) changed();
      return;
    case fw::Kind::pointer:
      if (finite(m)) pointer(m);
      return;
    case fw::Kind::key:
      key(m);
      return;
    default:
      return;
  }
}

void HostFrames::pointer(const fw::FrameMessage& m) {
  QWidget* target = drawing_ ? drawing_.data() : &view_;
  const QPointF local(m.x, m.y);
  const QPointF global = target->mapToGlobal(local);
  const Qt::KeyboardModifiers mods = modifiersOf(m.modifiers);
  // Qt wants the buttons as they are after the event, so a press adds its button below and a
  // release takes it out: with 1 (left) held, releasing button 1 leaves none.
  Qt::MouseButtons held = buttonsOf(m.buttons);
  switch (fw::PointerEvent(m.event)) {
    case fw::PointerEvent::press:
    case fw::PointerEvent::release: {
      const Qt::MouseButton b = buttonOf(m.button);
      if (b == Qt::NoButton) return;
      const bool press = fw::PointerEvent(m.event) == fw::PointerEvent::press;
      if (press) {
        // A click gives the page the focus, inside this process only.
        QApplication::setActiveWindow(&view_);
        view_.setFocus();
        held |= b;
      } else {
        held &= ~b;
      }
      QMouseEvent e(press ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, local, global, b, held, mods);
      QCoreApplication::sendEvent(target, &e);
      return;
    }
    case fw::PointerEvent::motion: {
      QMouseEvent e(QEvent::MouseMove, local, global, Qt::NoButton, held, mods);
      QCoreApplication::sendEvent(target, &e);
      return;
    }
    case fw::PointerEvent::wheel: {
      // Qt counts 120 for a wheel notch, with the opposite sign: a dy of 1 becomes -120. The
      // clamp, at 100 notches, comes before the conversion to int, which a huge float would
      // overflow.
      const QPoint angle(int(std::clamp(-m.dx * 120.0f, -12000.0f, 12000.0f)),
                         int(std::clamp(-m.dy * 120.0f, -12000.0f, 12000.0f)));
      QWheelEvent e(local, global, QPoint(), angle, held, mods, Qt::NoScrollPhase, false);
      QCoreApplication::sendEvent(target, &e);
      return;
    }
    case fw::PointerEvent::leave: {
      QEvent e(QEvent::Leave);
      QCoreApplication::sendEvent(target, &e);
      return;
    }
  }
}

void HostFrames::key(const fw::FrameMessage& m) {
  if (m.event != 1 && m.event != 2) return;
  QWidget* target = drawing_ ? drawing_.data() : &view_;
  // The length comes from the program, so it is capped at the size of the array.
  const QString text = QString::fromUtf8(m.text, int(std::min<std::uint32_t>(m.textLength, sizeof m.text)));
  int key = specialKey(m.keyval);
  // Qt's codes for letters and digits are their uppercase Latin-1 values: "a" becomes 0x41, which
  // is Qt::Key_A. A key with neither a table entry nor text is dropped.
  if (!key && !text.isEmpty()) key = text.at(0).toUpper().unicode();
  if (!key) return;
  QKeyEvent e(m.event == 1 ? QEvent::KeyPress : QEvent::KeyRelease, key, modifiersOf(m.modifiers), text);
  QCoreApplication::sendEvent(target, &e);
}
