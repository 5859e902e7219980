/*
 * Maps each MediaKey to a keycode of the X server and grabs it on the root window. `held` ties the
 * parts together: grab() fills it once the server has accepted, the GLib watch looks each key
 * event up in it before telling observers, and release() and the destructor ungrab from it.
 * Without a display connection grab() returns false and release() does nothing.
 */
#include "platform/x11/X11MediaKeys.h"

#include "base/GlibHandles.h"

#include <X11/XF86keysym.h>
#include <X11/Xlib.h>
#include <glib-unix.h>
#include <glib.h>

#include <map>

namespace brim {
namespace {

KeySym symOf(MediaKey k) {
  switch (k) {
    case MediaKey::volumeUp: return XF86XK_AudioRaiseVolume;
    case MediaKey::volumeDown: return XF86XK_AudioLowerVolume;
    case MediaKey::mute: return XF86XK_AudioMute;
    case MediaKey::brightnessUp: return XF86XK_MonBrightnessUp;
    case MediaKey::brightnessDown: return XF86XK_MonBrightnessDown;
  }
  return NoSymbol;
}

// Set while a grab is checked; Xlib's error handler is process-wide.
bool gGrabRefused = false;
// Replaces Xlib's default handler, which would end the process on a refused grab. Other errors are
// swallowed too.
int catchError(Display*, XErrorEvent* e) {
  if (e->error_code == BadAccess) gGrabRefused = true;
  return 0;
}

}  // namespace

struct X11MediaKeys::State {
  Display* dpy = nullptr;
  SourceId source;
  std::map<int, MediaKey> held;  // keycode → key
  Signal<MediaKey, bool> keys;

  int keycode(MediaKey k) const { return int(XKeysymToKeycode(dpy, symOf(k))); }

  static gboolean ready(gint, GIOCondition, gpointer data) {
    auto* s = static_cast<State*>(data);
    // Emptied in one go: Xlib may have read several events into its own queue, and for those the
    // descriptor does not turn readable again.
    while (XPending(s->dpy)) {
      XEvent e;
      XNextEvent(s->dpy, &e);
      if (e.type != KeyPress && e.type != KeyRelease) continue;
      auto it = s->held.find(int(e.xkey.keycode));
      if (it != s->held.end()) s->keys.emit(it->second, e.type == KeyPress);
    }
    return G_SOURCE_CONTINUE;
  }
};

X11MediaKeys::X11MediaKeys(const std::string& display) : state_(std::make_unique<State>()) {
  state_->dpy = XOpenDisplay(display.empty() ? nullptr : display.c_str());
  if (!state_->dpy) return;
  state_->source = SourceId(g_unix_fd_add(ConnectionNumber(state_->dpy), G_IO_IN, &State::ready, state_.get()));
}

X11MediaKeys::~X11MediaKeys() {
  if (!state_->dpy) return;
  for (auto& [code, key] : state_->held) XUngrabKey(state_->dpy, code, AnyModifier, DefaultRootWindow(state_->dpy));
  // The watch goes before the connection closes, so that GLib never polls a closed descriptor.
  state_->source.remove();
  XCloseDisplay(state_->dpy);
}

bool X11MediaKeys::available() const { return state_->dpy != nullptr; }

bool X11MediaKeys::grab(MediaKey key) {
  auto& s = *state_;
  if (!s.dpy) return false;
  int code = s.keycode(key);
  if (code == 0) return false;
  if (s.held.contains(code)) return true;
  // Errors of earlier requests reach the previous handler here, not ours.
  XSync(s.dpy, False);
  gGrabRefused = false;
  auto previous = XSetErrorHandler(&catchError);
  XGrabKey(s.dpy, code, AnyModifier, DefaultRootWindow(s.dpy), False, GrabModeAsync, GrabModeAsync);
  // XGrabKey only queues the request; the refusal, if any, arrives during this round trip, while
  // our handler is still set.
  XSync(s.dpy, False);
  XSetErrorHandler(previous);
  if (gGrabRefused) return false;
  s.held[code] = key;
  return true;
}

void X11MediaKeys::release(MediaKey key) {
  auto& s = *state_;
  if (!s.dpy) return;
  int code = s.keycode(key);
  if (!s.held.erase(code)) return;
  XUngrabKey(s.dpy, code, AnyModifier, DefaultRootWindow(s.dpy));
  XFlush(s.dpy);
}

Subscription X11MediaKeys::observe(std::function<void(MediaKey, bool)> handler) {
  return state_->keys.connect(std::move(handler));
}

}  // namespace brim
