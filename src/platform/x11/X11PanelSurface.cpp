#include "platform/x11/X11PanelSurface.h"

#include "platform/GdkScreens.h"
#include "platform/x11/X11Display.h"

#include <X11/Xatom.h>
#include <gdk/gdkx.h>

namespace brim {
namespace {

static_assert(sizeof(Window) == sizeof(unsigned long) && None == 0);

// Gives a window the keyboard: through the window manager when there is one,
// asking as a pager does (source 2), which window managers honour even when
// the user's last input went elsewhere; else directly.
void activate(GdkScreen* screen, Display* dpy, Window target, Window focusFallback) {
  gdk_x11_display_error_trap_push(gdk_display_get_default());
  if (target != None && gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_ACTIVE_WINDOW"))) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = target;
    e.xclient.message_type = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2;
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  } else {
    Window to = focusFallback != None ? focusFallback : PointerRoot;
    XSetInputFocus(dpy, to, RevertToPointerRoot, CurrentTime);
  }
  XFlush(dpy);
  gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
}

}  // namespace

void X11PanelSurface::realized() {
  xwindow_.realized();
  takePointerIn(window_, input_);
}

void X11PanelSurface::show(const Rect& frame) {
  GtkWindow* w = GTK_WINDOW(window_);
  const int x = int(frame.x), y = int(GdkScreens::spaceHeight() - (frame.y + frame.height));
  if (shown_) {
    gtk_window_move(w, x, y);
    gtk_window_resize(w, int(frame.width), int(frame.height));
    takePointerIn(window_, input_);
    return;
  }
  gtk_window_set_default_size(w, int(frame.width), int(frame.height));
  gtk_window_move(w, x, y);
  gtk_widget_show_all(window_);
  // xcompmgr takes a window that is moved or restacked before its first map
  // for an opaque one and keeps the shadow it made for it then, however
  // transparent the window: a shadow over the whole panel. Mapped a second
  // time, the window is known for a transparent one and shadowed nowhere.
  // Cut to nothing yet, it shows nothing meanwhile.
  gtk_widget_hide(window_);
  gtk_widget_show(window_);
  gtk_window_move(w, x, y);
  xwindow_.shown();
  shown_ = true;
  takePointerIn(window_, input_);
}

void X11PanelSurface::orderOutAndIn() {
  gtk_window_set_accept_focus(GTK_WINDOW(window_), FALSE);
  gtk_widget_hide(window_);
  gtk_widget_show(window_);
  takePointerIn(window_, input_);
}

void X11PanelSurface::makeKey() {
  GtkWindow* w = GTK_WINDOW(window_);
  if (Display* dpy = x11::display(); dpy && !gtk_window_has_toplevel_focus(w)) {
    GdkWindow* own = gtk_widget_get_window(window_);
    Window ownX = own ? GDK_WINDOW_XID(own) : None;
    Window focus = None;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    Window active = x11::activeWindow(dpy);
    if (focus != ownX) previousFocus_ = focus;
    if (active != ownX) previousActive_ = active;
  }
  gtk_window_set_accept_focus(w, TRUE);
  gtk_window_present_with_time(w, GDK_CURRENT_TIME);
  // No window manager hands an unmanaged window the keyboard: it takes it.
  if (GdkWindow* gw = gtk_widget_get_window(window_)) {
    if (Display* dpy = x11::display()) {
      gdk_x11_display_error_trap_push(gdk_display_get_default());
      XSetInputFocus(dpy, GDK_WINDOW_XID(gw), RevertToPointerRoot, CurrentTime);
      XFlush(dpy);
      gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
    } else {
      gdk_window_focus(gw, GDK_CURRENT_TIME);
    }
  }
}

void X11PanelSurface::resignKey() {
  GtkWindow* w = GTK_WINDOW(window_);
  Display* dpy = x11::display();
  GdkWindow* own = gtk_widget_get_window(window_);
  if (!dpy || !own) return;
  Window focus = None;
  int revert = 0;
  XGetInputFocus(dpy, &focus, &revert);
  const bool holds = focus == GDK_WINDOW_XID(own) || gtk_window_has_toplevel_focus(w);
  gtk_window_set_accept_focus(w, FALSE);  // so that the window manager does not hand it back
  const Window active = previousActive_, previous = previousFocus_;
  previousActive_ = previousFocus_ = None;
  // Given back once: a second call before the window manager has acted
  // (the tab left and the island collapsed in one turn) must not undo it.
  if (!holds || (active == None && previous == None)) return;
  activate(gtk_widget_get_screen(window_), dpy, active, previous == PointerRoot ? None : previous);
}

void X11PanelSurface::setInput(std::optional<Rect> rect) {
  input_ = rect;
  takePointerIn(window_, input_);
}

// Cut to the island's outline, with or without a compositor: nothing
// outside the island exists for the X server, so no compositor shadows or
// darkens the rest of the panel.
void X11PanelSurface::cut(const std::vector<Rect>& pixels) {
  GdkWindow* gw = gtk_widget_get_window(window_);
  if (!gw) return;
  cairo_region_t* region = cairo_region_create();
  for (const Rect& r : pixels) {
    cairo_rectangle_int_t px{int(r.x), int(r.y), int(r.width), int(r.height)};
    cairo_region_union_rectangle(region, &px);
  }
  gdk_window_shape_combine_region(gw, region, 0, 0);
  cairo_region_destroy(region);
}

bool X11PanelSurface::composited() const { return gdk_screen_is_composited(gtk_widget_get_screen(window_)); }

}  // namespace brim
