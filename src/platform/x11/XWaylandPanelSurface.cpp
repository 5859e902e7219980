#include "platform/x11/XWaylandPanelSurface.h"

#include "platform/GdkScreens.h"
#include "platform/x11/X11Display.h"

#include <gdk/gdkx.h>

#include <cmath>
#include <string_view>

namespace brim {
namespace {

// How long the compositor takes to give the keyboard for a click itself.
constexpr Seconds kCompositorFocusTime{0.3};

}  // namespace

GtkWidget* XWaylandPanelSurface::content(GtkWidget* layer) {
  layer_ = layer;
  scroller_ = gtk_layout_new(nullptr, nullptr);
  gtk_layout_put(GTK_LAYOUT(scroller_), layer, 0, 0);
  return scroller_;
}

void XWaylandPanelSurface::realized() {
  xwindow_.realized();
  fit();
}

void XWaylandPanelSurface::show(const Rect& frame) {
  panelFrame_ = frame;
  gtk_layout_set_size(GTK_LAYOUT(scroller_), guint(frame.width), guint(frame.height));
  gtk_widget_show_all(window_);
  xwindow_.shown();
  windowRect_ = Rect{};  // placed anew even where its part of the panel is the same
  fit();
}

void XWaylandPanelSurface::orderOutAndIn() {
  remapWithoutKeyboard();
  fit();
}

void XWaylandPanelSurface::setInFront(bool front) {
  if (xwindow_.inFront() == front) return;
  clickTakesKeyboard(front);
  xwindow_.setInFront(front);
}

// The compositor gives the keyboard to an X window and takes it back, with
// no X request of ours that it follows but a window that goes.
void XWaylandPanelSurface::resignKey() {
  if (!gtk_window_has_toplevel_focus(GTK_WINDOW(window_))) return;
  remapWithoutKeyboard();
  fit();
}

void XWaylandPanelSurface::setInput(std::optional<Rect> rect) {
  input_ = rect;
  fit();
}

// Wayland compositors built on wlroots (sway) give an unmanaged window the
// keyboard for a click by its type, and put the X focus back where they
// gave it whenever a client moves it. Others (mutter) give it only by
// following the X focus, which the window then takes itself.
void XWaylandPanelSurface::released() {
  if (!xwindow_.inFront() || compositorGivesKeyboard() || holdsXFocus()) return;
  // The timer is the surface's own: it cannot outlive it.
  keyboardAfterClick_ = MainQueue::main().after(kCompositorFocusTime, [this] {
    GdkWindow* gw = gtk_widget_get_window(window_);
    Display* dpy = x11::display();
    if (!xwindow_.inFront() || !gw || !dpy || holdsXFocus()) return;
    gdk_x11_display_error_trap_push(gdk_display_get_default());
    XSetInputFocus(dpy, GDK_WINDOW_XID(gw), RevertToParent, CurrentTime);
    XFlush(dpy);
    gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
  });
}

bool XWaylandPanelSurface::compositorGivesKeyboard() const {
  const char* wm = gdk_x11_screen_get_window_manager_name(gtk_widget_get_screen(window_));
  return wm && std::string_view(wm).find("wlroots") != std::string_view::npos;
}

bool XWaylandPanelSurface::holdsXFocus() const {
  GdkWindow* gw = gtk_widget_get_window(window_);
  Display* dpy = x11::display();
  if (!gw || !dpy) return false;
  Window focus = None;
  int revert = 0;
  XGetInputFocus(dpy, &focus, &revert);
  return focus == GDK_WINDOW_XID(gw);
}

// The window moves and resizes to the part of the panel that takes the pointer.
void XWaylandPanelSurface::fit() {
  if (!scroller_) return;
  Rect r = input_ && !input_->isEmpty() ? *input_ : Rect{panelFrame_.width / 2, 0, 1, 1};
  r = Rect{std::floor(r.x), std::floor(r.y), std::ceil(r.maxX()) - std::floor(r.x), std::ceil(r.maxY()) - std::floor(r.y)};
  if (r == windowRect_ && gtk_widget_get_realized(window_)) return;
  windowRect_ = r;
  gtk_layout_move(GTK_LAYOUT(scroller_), layer_, int(-r.x), int(-r.y));
  gtk_widget_set_size_request(scroller_, int(r.width), int(r.height));
  const int x = int(panelFrame_.x + r.x), y = int(GdkScreens::spaceHeight() - panelFrame_.maxY() + r.y);
  gtk_window_move(GTK_WINDOW(window_), x, y);
  gtk_window_resize(GTK_WINDOW(window_), int(r.width), int(r.height));
  if (GdkWindow* gw = gtk_widget_get_window(window_)) gdk_window_move_resize(gw, x, y, int(r.width), int(r.height));
  if (onMoved) onMoved();
}

// Through XWayland a click into an unmanaged window gives it the keyboard
// only where its type allows (sway and wlroots: not a utility window), and
// a window of such a type mapped takes the keyboard at once. So: a utility
// window at rest and whenever it is mapped, an ordinary one that accepts
// the keyboard while the island shows, mapped long before.
void XWaylandPanelSurface::clickTakesKeyboard(bool on) {
  GdkWindow* gw = gtk_widget_get_window(window_);
  if (!gw) return;
  gdk_window_set_type_hint(gw, on ? GDK_WINDOW_TYPE_HINT_NORMAL : GDK_WINDOW_TYPE_HINT_UTILITY);
  gtk_window_set_accept_focus(GTK_WINDOW(window_), on);
}

// Unmapped, the window gives the compositor's keyboard back to the window
// that had it; mapped again at once, as a utility window until the island
// next opens (a type changed right after the map may reach the compositor
// before the map does).
void XWaylandPanelSurface::remapWithoutKeyboard() {
  clickTakesKeyboard(false);
  gtk_widget_hide(window_);
  gtk_widget_show(window_);
}

}  // namespace brim
