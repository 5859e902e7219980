#include "platform/x11/X11GlobalInput.h"

#include "base/GlibHandles.h"
#include "base/Trace.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/record.h>
#include <X11/Xproto.h>
#include <X11/keysym.h>
#include <glib-unix.h>

#include <optional>
#include <string>

namespace brim {

struct X11GlobalInput::Impl {
  X11GlobalInput* owner = nullptr;
  Display* dpy = nullptr;
  int xiOpcode = 0;
  int fixesEvent = 0;
  KeyCode escape = 0;
  Atom xdndSelection = None, xdndTypeList = None, uriList = None, targets = None, probe = None;
  Window probeWindow = None;
  SourceId source;
  long changeCount = 0;
  long askedCount = -1;  // the drag whose targets were asked for, until they come
  int lastX = -1, lastY = -1;
  int lastType = 0, lastDetail = 0;
  Time lastTime = 0;
  // Pointer motion as the server delivers it to any client, warps included
  // (a warp sends no raw motion): a recording context on a connection of
  // its own, whose replies the loop reads when they come.
  Display* recordDpy = nullptr;
  XRecordContext recordContext = 0;
  SourceId recordSource;
  bool recordedMotion = false;
  Time motionTime = 0;  // the server's time of the last motion seen

  static gboolean onRecorded(gint, GIOCondition, gpointer data) {
    auto* self = static_cast<Impl*>(data);  // the source is removed before Impl goes
    self->recordedMotion = false;
    XRecordProcessReplies(self->recordDpy);
    if (self->recordedMotion) self->moved();
    return G_SOURCE_CONTINUE;
  }
  static void onRecord(XPointer data, XRecordInterceptData* d) {
    if (d->category == XRecordFromServer && d->data_len > 0 && (d->data[0] & 0x7f) == MotionNotify) {
      auto* self = reinterpret_cast<Impl*>(data);
      self->recordedMotion = true;
      self->motionTime = reinterpret_cast<const xEvent*>(d->data)->u.keyButtonPointer.time;
    }
    XRecordFreeData(d);
  }

  // Once per batch of motion read. The trace carries the server's time of
  // the motion (its milliseconds are the machine's monotonic clock's on
  // Xorg and Xvfb), so a check can time what followed from the move itself.
  long motions = 0;
  void moved() {
    ++motions;
    if (tracing("pointer")) trace("pointer motion " + std::to_string(motionTime));
    if (owner->onPointerMoved) owner->onPointerMoved();
  }

  // False when the server offers no recording: raw motion is all there is.
  bool recordMotion() {
    int major = 0, minor = 0;
    if (!XRecordQueryVersion(dpy, &major, &minor)) return false;
    recordDpy = XOpenDisplay(DisplayString(dpy));
    if (!recordDpy) return false;
    XRecordRange* range = XRecordAllocRange();
    if (!range) return false;
    range->device_events.first = MotionNotify;
    range->device_events.last = MotionNotify;
    XRecordClientSpec clients = XRecordAllClients;
    recordContext = XRecordCreateContext(dpy, 0, &clients, 1, &range, 1);
    XFree(range);
    if (!recordContext) return false;
    XSync(dpy, False);
    if (!XRecordEnableContextAsync(recordDpy, recordContext, &Impl::onRecord, reinterpret_cast<XPointer>(this)))
      return false;
    XFlush(recordDpy);
    recordSource = SourceId(g_unix_fd_add(ConnectionNumber(recordDpy), G_IO_IN, &Impl::onRecorded, this));
    return true;
  }

  static gboolean onReadable(gint, GIOCondition, gpointer data) {
    static_cast<Impl*>(data)->drain();  // the source is removed before Impl goes
    return G_SOURCE_CONTINUE;
  }

  void drain() {
    bool motion = false;
    while (XPending(dpy)) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      if (ev.type == GenericEvent && ev.xcookie.extension == xiOpcode && XGetEventData(dpy, &ev.xcookie)) {
        auto* raw = static_cast<XIRawEvent*>(ev.xcookie.data);
        int type = ev.xcookie.evtype;
        int detail = raw->detail;
        Time time = raw->time;
        XFreeEventData(dpy, &ev.xcookie);
        // A press can arrive once from the device and once from its master.
        if (type != XI_RawMotion && type == lastType && detail == lastDetail && time == lastTime) continue;
        lastType = type;
        lastDetail = detail;
        lastTime = time;
        if (type == XI_RawKeyPress && detail == escape && owner->onEscape) owner->onEscape();
        if (type == XI_RawButtonRelease && detail == 1 && owner->onLeftMouseUp) owner->onLeftMouseUp();
        if (type == XI_RawMotion) {
          motion = true;
          motionTime = time;
        }
      } else if (fixesEvent && ev.type == fixesEvent + XFixesSelectionNotify) {
        auto* sel = reinterpret_cast<XFixesSelectionNotifyEvent*>(&ev);
        if (sel->selection == xdndSelection && sel->owner != None) {
          ++changeCount;
          if (auto files = listedFiles(sel->owner)) {
            askedCount = -1;
            if (owner->onDrag) owner->onDrag(*files);
          } else {
            askTargets(sel->selection_timestamp);
          }
        }
      } else if (ev.type == SelectionNotify && ev.xselection.requestor == probeWindow &&
                 ev.xselection.selection == xdndSelection) {
        bool current = askedCount == changeCount;
        askedCount = -1;
        bool files = ev.xselection.property != None && targetsCarryFiles();
        if (current && owner->onDrag) owner->onDrag(files);
      }
    }
    if (motion) moved();
  }

  // The drag source lists its types on its window (XdndTypeList) when it
  // offers more than three; otherwise they come in the XdndEnter message,
  // which only the target sees. None when the window lists none.
  std::optional<bool> listedFiles(Window source) {
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, source, xdndTypeList, 0, 256, False, XA_ATOM, &type, &format, &count, &after, &data) !=
            Success ||
        !data)
      return std::nullopt;
    bool files = false;
    auto* atoms = reinterpret_cast<Atom*>(data);
    for (unsigned long i = 0; i < count; ++i)
      if (atoms[i] == uriList) files = true;
    XFree(data);
    if (count == 0) return std::nullopt;
    return files;
  }

  // Then ask the selection itself for its targets; the answer comes as a
  // SelectionNotify on the probe window.
  void askTargets(Time time) {
    if (probeWindow == None) return;
    askedCount = changeCount;
    XConvertSelection(dpy, xdndSelection, targets, probe, probeWindow, time);
    XFlush(dpy);
  }

  bool targetsCarryFiles() {
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool files = false;
    if (XGetWindowProperty(dpy, probeWindow, probe, 0, 1024, True, XA_ATOM, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
      auto* atoms = reinterpret_cast<Atom*>(data);
      for (unsigned long i = 0; i < count; ++i)
        if (atoms[i] == uriList) files = true;
      XFree(data);
    }
    return files;
  }
};

X11GlobalInput::X11GlobalInput() : impl_(std::make_unique<Impl>()) {
  impl_->owner = this;
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return;
  impl_->dpy = dpy;
  int event, error;
  if (XQueryExtension(dpy, "XInputExtension", &impl_->xiOpcode, &event, &error)) {
    int major = 2, minor = 2;
    if (XIQueryVersion(dpy, &major, &minor) == Success) {
      unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
      XISetMask(bits, XI_RawKeyPress);
      XISetMask(bits, XI_RawButtonRelease);
      // Motion comes recorded where the server records (warps too), so
      // that each motion wakes the loop once.
      if (!impl_->recordMotion()) XISetMask(bits, XI_RawMotion);
      // Every device, masters and slaves: some devices' events reach only one
      // of the two selections.
      XIEventMask mask{XIAllDevices, sizeof bits, bits};
      XISelectEvents(dpy, DefaultRootWindow(dpy), &mask, 1);
    }
  }
  if (XFixesQueryExtension(dpy, &impl_->fixesEvent, &error)) {
    impl_->xdndSelection = XInternAtom(dpy, "XdndSelection", False);
    XFixesSelectSelectionInput(dpy, DefaultRootWindow(dpy), impl_->xdndSelection,
                               XFixesSetSelectionOwnerNotifyMask);
  } else {
    impl_->fixesEvent = 0;
  }
  impl_->xdndTypeList = XInternAtom(dpy, "XdndTypeList", False);
  impl_->uriList = XInternAtom(dpy, "text/uri-list", False);
  impl_->targets = XInternAtom(dpy, "TARGETS", False);
  impl_->probe = XInternAtom(dpy, "BRIMLET_DRAG_TARGETS", False);
  // Never mapped: only receives the answers about the drags' targets.
  impl_->probeWindow = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), -1, -1, 1, 1, 0, 0, 0);
  impl_->escape = XKeysymToKeycode(dpy, XK_Escape);
  XFlush(dpy);
  impl_->source = SourceId(g_unix_fd_add(ConnectionNumber(dpy), G_IO_IN, &Impl::onReadable, impl_.get()));
}

X11GlobalInput::~X11GlobalInput() {
  impl_->source.remove();
  impl_->recordSource.remove();
  if (impl_->recordContext) {
    XRecordDisableContext(impl_->dpy, impl_->recordContext);
    XRecordFreeContext(impl_->dpy, impl_->recordContext);
    XSync(impl_->dpy, False);
  }
  if (impl_->recordDpy) XCloseDisplay(impl_->recordDpy);
  if (impl_->dpy && impl_->probeWindow != None) XDestroyWindow(impl_->dpy, impl_->probeWindow);
  if (impl_->dpy) XCloseDisplay(impl_->dpy);
}

bool X11GlobalInput::available() const { return impl_->dpy != nullptr; }

long X11GlobalInput::dragChangeCount() const { return impl_->changeCount; }

}  // namespace brim

namespace brim {

bool X11GlobalInput::pointerMovedSinceLastAsk() {
  Display* d = impl_->dpy;
  if (!d) return false;
  Window root, child;
  int x = 0, y = 0, wx, wy;
  unsigned int mask;
  if (!XQueryPointer(d, DefaultRootWindow(d), &root, &child, &x, &y, &wx, &wy, &mask)) return false;
  bool moved = x != impl_->lastX || y != impl_->lastY;
  impl_->lastX = x;
  impl_->lastY = y;
  if (moved) ++impl_->motions;
  return moved;
}

long X11GlobalInput::motionCount() const { return impl_->motions; }

}  // namespace brim

namespace brim {

bool X11GlobalInput::leftButtonDown() const {
  Display* d = impl_->dpy;
  if (!d) return false;
  Window root, child;
  int x, y, wx, wy;
  unsigned int mask = 0;
  if (!XQueryPointer(d, DefaultRootWindow(d), &root, &child, &x, &y, &wx, &wy, &mask)) return false;
  return (mask & Button1Mask) != 0;
}

}  // namespace brim
