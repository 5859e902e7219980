#include "platform/x11/X11ActiveWindow.h"

#include "platform/x11/X11Display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace brim::x11 {
namespace {

Display* ownDisplay();

// The active window may go between the window manager's word and our
// reads, or be a number that names nothing: an error on our own
// connection fails the read instead of ending the process, as Xlib's own
// handler would where GTK has no X display of its own to install one
// (a Wayland session). Errors on other connections go where they went.
XErrorHandler previousHandler = nullptr;
bool failed = false;
int onError(Display* d, XErrorEvent* e) {
  if (d == ownDisplay()) {
    failed = true;
    return 0;
  }
  return previousHandler ? previousHandler(d, e) : 0;
}

// One display connection for the queries of the main thread.
Display* ownDisplay() {
  static Display* d = [] {
    Display* opened = XOpenDisplay(nullptr);
    if (opened) previousHandler = XSetErrorHandler(&onError);
    return opened;
  }();
  return d;
}

std::optional<std::string> stringProperty(Display* d, Window w, const char* name) {
  Atom prop = XInternAtom(d, name, True);
  if (prop == None) return std::nullopt;
  Atom type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, prop, 0, 1024, False, AnyPropertyType, &type, &format, &count, &after, &data) !=
      Success)
    return std::nullopt;
  std::optional<std::string> s;
  if (data && format == 8 && count > 0) s = std::string(reinterpret_cast<char*>(data), count);
  if (data) XFree(data);
  return s;
}

}  // namespace

std::optional<WindowApplication> activeWindowApplication() {
  Display* d = ownDisplay();
  if (!d) return std::nullopt;
  const Window w = activeWindow(d);
  if (w == None) return std::nullopt;
  failed = false;
  WindowApplication app;
  app.gtkApplicationId = stringProperty(d, w, "_GTK_APPLICATION_ID");
  XClassHint hint{};
  if (XGetClassHint(d, w, &hint)) {
    if (hint.res_class) app.className = hint.res_class;
    if (hint.res_name) app.instanceName = hint.res_name;
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
  }
  if (failed) return std::nullopt;
  return app;
}

}  // namespace brim::x11
