#include "platform/GtkIslandPanel.h"

#include "base/GlibHandles.h"
#include "base/MainQueue.h"
#include "base/Trace.h"
#include "platform/GdkScreens.h"
#include "platform/WebView.h"
#include "platform/WindowPath.h"
#include "platform/wayland/LayerSurface.h"
#include "ui/gtk/GtkHost.h"
#include "ui/gtk/GtkPaintedChild.h"
#include "ui/gtk/GtkTextField.h"
#include "ui/gtk/GtkViewDriver.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkkeysyms.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

namespace brim {
namespace {

double spaceHeight() {
  GdkDisplay* d = gdk_display_get_default();
  int bottom = 0;
  for (int i = 0, n = d ? gdk_display_get_n_monitors(d) : 0; i < n; ++i) {
    GdkRectangle g;
    gdk_monitor_get_geometry(gdk_display_get_monitor(d, i), &g);
    bottom = std::max(bottom, g.y + g.height);
  }
  return bottom;
}

Display* xDisplay() {
  GdkDisplay* d = gdk_display_get_default();
  return d && GDK_IS_X11_DISPLAY(d) ? GDK_DISPLAY_XDISPLAY(d) : nullptr;
}

// The window manager's active window (_NET_ACTIVE_WINDOW), or None.
Window activeWindow(Display* dpy) {
  Atom type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  Window active = None;
  if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False), 0, 1, False,
                         XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
      data && count == 1 && format == 32)
    active = Window(*reinterpret_cast<unsigned long*>(data));
  if (data) XFree(data);
  return active;
}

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

// A drop's list comes from another program: a list of any length is read
// this far, no further.
constexpr std::size_t kMaxDroppedURIs = 1000;

// A file of this machine that exists: what a drop may put on the shelf.
bool isLocalFile(const char* uri) {
  if (!g_str_has_prefix(uri, "file://")) return false;
  gchar* host = nullptr;
  GCharPtr path{g_filename_from_uri(uri, &host, nullptr)};
  GCharPtr hostName{host};
  if (!path || (host && g_ascii_strcasecmp(host, "localhost") != 0)) return false;
  return g_file_test(path.get(), G_FILE_TEST_EXISTS);
}

}  // namespace

struct GtkIslandPanel::Impl {
  GtkIslandPanel* owner = nullptr;
  // Chosen once for the process, before GTK opened its display.
  const WindowPath path = currentWindowPath();
  GtkWidget* window = nullptr;
  // Through XWayland the window is only as large as the part that takes the
  // pointer (the X input shape does not reach the compositor): the panel's
  // content scrolls inside it, so that the window's rectangle is that part.
  GtkWidget* scroller = nullptr;
  Rect windowRect;  // the window's part of the panel (window points, y down)
  Rect panelFrame;  // where the panel is (global points, y up)
  bool watchingEvents = false;
  GtkWidget* area = nullptr;
  GtkWidget* natives = nullptr;
  std::optional<Rect> input;
  bool shown = false;
  // The frame of the panel's screen, asked of the X server only again when
  // the monitors or the window's place change: the tick reads it 30 times a second.
  mutable std::optional<Rect> frame;
  std::vector<SignalConnection> connections;
  std::unique_ptr<ui::GtkViewDriver> driver;
  // The window is cut to the island's outline, with or without a
  // compositor: nothing outside the island exists for the X server, so no
  // compositor shadows or darkens the rest of the panel.
  std::vector<Rect> shape;
  bool shaped = false;
  bool shapeEmpty = false;
  // A native child (the cast's video) cuts the window to its own outline
  // while it shows one.
  bool childCut = false;
  // Who had the keyboard before makeKey(): the window manager's active
  // window, and the X focus (what a screen without a window manager has).
  Window previousActive = None, previousFocus = None;
  // Window managers keep a focused full-screen window above every window
  // they manage, docks and "above" windows included, but leave unmanaged
  // (override-redirect) windows where they are: the window is unmanaged, and
  // while it is in front it raises itself, and again each time the window
  // manager maps a window or puts one above it.
  bool front = false;
  GdkWindow* watchedRoot = nullptr;

  // Each screen's scale, place and work area, watched while it exists (the
  // monitor held until its handlers are gone).
  struct MonitorWatch {
    GObjectPtr<GdkMonitor> monitor;
    std::vector<SignalConnection> changes;
  };
  std::vector<MonitorWatch> monitors;
  // A layer surface whose output went is closed by the compositor: the
  // window stays ours and is mapped again on the next place.
  bool surfaceClosed = false;

  void watchMonitors() {
    monitors.clear();
    GdkDisplay* d = gdk_display_get_default();
    for (int i = 0, n = d ? gdk_display_get_n_monitors(d) : 0; i < n; ++i) {
      GdkMonitor* m = gdk_display_get_monitor(d, i);
      MonitorWatch w{GObjectPtr<GdkMonitor>(GDK_MONITOR(g_object_ref(m))), {}};
      for (const char* what : {"notify::scale-factor", "notify::geometry", "notify::workarea"})
        w.changes.emplace_back(m, what, G_CALLBACK(&Impl::onMonitorChanged), this);
      monitors.push_back(std::move(w));
    }
  }
  void screensChanged() {
    frame.reset();
    if (owner->onScreensChanged) owner->onScreensChanged();
  }
  static void onMonitorsChanged(GdkScreen*, gpointer data) { static_cast<Impl*>(data)->screensChanged(); }
  static void onMonitorAddedOrRemoved(GdkDisplay*, GdkMonitor*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->watchMonitors();
    self->screensChanged();
  }
  static void onMonitorChanged(GdkMonitor*, GParamSpec*, gpointer data) { static_cast<Impl*>(data)->screensChanged(); }
  static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<Impl*>(data)->surfaceClosed = true;
    return TRUE;  // never closed
  }
  static gboolean onConfigure(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<Impl*>(data)->frame.reset();
    return FALSE;
  }

  // Signal handlers get the Impl, whose connections end before it goes.
  static gboolean onDraw(GtkWidget* w, cairo_t* cr, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    // Nothing to show: the surface is cleared, and the panel's frame is
    // neither drawn nor kept, as on X11 where a window cut to nothing draws
    // nothing at all.
    if (self->showsNothing()) return TRUE;
    if (self->driver) {
      if (self->owner->onFrameBegins) self->owner->onFrameBegins();
      self->driver->draw(cr, Size{double(gtk_widget_get_allocated_width(w)), double(gtk_widget_get_allocated_height(w))});
      if (self->owner->onFrameDrawn) self->owner->onFrameDrawn();
    }
    return TRUE;
  }
  static gboolean onKey(GtkWidget*, GdkEventKey* ev, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (ev->keyval == GDK_KEY_Escape) {
      if (self->owner->onEscapeKey) self->owner->onEscapeKey();
      return TRUE;  // swallowed
    }
    return FALSE;
  }
  static void onDrop(GtkWidget*, GdkDragContext* ctx, gint x, gint y, GtkSelectionData* sel, guint, guint time,
                     gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // A file dragged out of the island and dropped back on it stays put.
    if (gtk_drag_get_source_widget(ctx) == self->area) {
      gtk_drag_finish(ctx, FALSE, FALSE, time);
      return;
    }
    std::vector<std::string> urls;
    if (GStrvPtr uris{gtk_selection_data_get_uris(sel)}) {
      std::size_t looked = 0;
      for (gchar** u = uris.get(); *u && looked < kMaxDroppedURIs; ++u, ++looked)
        if (isLocalFile(*u)) urls.push_back(*u);
    }
    gtk_drag_finish(ctx, !urls.empty(), FALSE, time);
    if (!urls.empty() && self->owner->onFileDrop) self->owner->onFileDrop(urls, Point{double(x), double(y)});
  }
  static void onRealize(GtkWidget*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (GdkWindow* gw = gtk_widget_get_window(self->window); gw && self->path != WindowPath::layerShell)
      gdk_window_set_override_redirect(gw, TRUE);
    self->askForNoShadow();
    self->applyInput();
    self->applyShape();
  }
  // The owner sets the shape again for the new compositor (its edge pixels
  // differ), and the window draws itself whole again.
  static void onCompositedChanged(GdkScreen*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (self->owner->onNeedsRegion) self->owner->onNeedsRegion();
    gtk_widget_queue_draw(self->area);
  }

  // In a Wayland session nothing cuts the surface: while the island's
  // outline is empty the panel is not drawn, and its surface stays clear.
  bool showsNothing() const { return path != WindowPath::x11 && shaped && shapeEmpty; }

  // A Wayland compositor blends every surface, XWayland's windows included,
  // whether or not an X compositing manager is named.
  bool composited() const {
    return path != WindowPath::x11 || gdk_screen_is_composited(gtk_widget_get_screen(window));
  }

  // GTK's own handler, given back when the panel goes.
  static void toGtk(GdkEvent* e, gpointer) { gtk_main_do_event(e); }
  // In a Wayland session every event of GTK's passes here first: the
  // pointer's crossings, motion, buttons and drags over our windows are the
  // only pointer the program sees. Installed for the panel's life.
  static void onAnyEvent(GdkEvent* e, gpointer data) {
    static_cast<Impl*>(data)->observe(e);
    gtk_main_do_event(e);
  }
  void observe(GdkEvent* e) {
    if (!owner->onPointer || !e->any.window) return;
    GdkWindow* top = gtk_widget_get_window(window);
    if (!top || gdk_window_get_toplevel(e->any.window) != top) return;
    using Kind = IslandWindow::PointerEvent::Kind;
    IslandWindow::PointerEvent ev;
    switch (e->type) {
      case GDK_ENTER_NOTIFY: ev.kind = Kind::enter; break;
      case GDK_MOTION_NOTIFY: ev.kind = Kind::motion; break;
      case GDK_LEAVE_NOTIFY:
        // Into a window of our own is no leaving.
        if (e->any.window != top || e->crossing.detail == GDK_NOTIFY_INFERIOR) return;
        ev.kind = Kind::leave;
        break;
      case GDK_BUTTON_PRESS: ev.kind = Kind::press; break;
      case GDK_BUTTON_RELEASE: ev.kind = Kind::release; break;
      case GDK_DRAG_ENTER:
      case GDK_DRAG_MOTION: ev.kind = Kind::dragMotion; break;
      case GDK_DRAG_LEAVE:
      case GDK_DROP_FINISHED: ev.kind = Kind::dragEnd; break;
      case GDK_DROP_START: ev.kind = Kind::drop; break;
      default: return;
    }
    double x = 0, y = 0;
    if (ev.kind == Kind::dragMotion || ev.kind == Kind::drop) {
      // A drag tells where it is on the screen only.
      int ox = 0, oy = 0;
      gdk_window_get_origin(top, &ox, &oy);
      x = e->dnd.x_root - ox;
      y = e->dnd.y_root - oy;
      ev.carriesFiles = false;
      if (GdkDragContext* ctx = e->dnd.context)
        for (GList* t = gdk_drag_context_list_targets(ctx); t; t = t->next)
          if (GDK_POINTER_TO_ATOM(t->data) == gdk_atom_intern_static_string("text/uri-list")) ev.carriesFiles = true;
    } else if (ev.kind != Kind::leave && ev.kind != Kind::dragEnd) {
      if (!gdk_event_get_coords(e, &x, &y)) return;
      for (GdkWindow* w = e->any.window; w && w != top; w = gdk_window_get_parent(w))
        gdk_window_coords_to_parent(w, x, y, &x, &y);
    }
    if (ev.kind == Kind::press || ev.kind == Kind::release) ev.leftButton = e->button.button == 1;
    // A click into the island gives it the keyboard; hovering never does.
    if (ev.kind == Kind::press && path == WindowPath::layerShell) layer::holdKeyboard(GTK_WINDOW(window), true);
    if (ev.kind == Kind::release && path == WindowPath::xwayland && front) takeKeyboardAfterClick();
    // A pixel stands for the points it covers, as the screens' pointer does:
    // the top row is then inside the hot zone. The window's part of the
    // panel is whole pixels.
    const Point p = GdkScreens::pointInPoints(x + windowRect.x, y + windowRect.y, panelFrame.maxY(),
                                              gtk_widget_get_scale_factor(window));
    ev.at = Point{panelFrame.x + p.x, p.y};
    if (tracing("drag") && (ev.kind == Kind::dragMotion || ev.kind == Kind::dragEnd || ev.kind == Kind::drop))
      trace(std::string(ev.kind == Kind::dragMotion ? "drag over " : ev.kind == Kind::drop ? "drag dropped " : "drag ended ") +
            std::to_string(int(ev.at.x)) + " " + std::to_string(int(ev.at.y)) + (ev.carriesFiles ? " files" : ""));
    owner->onPointer(ev);
  }

  // Through XWayland: the window moves and resizes to the part of the panel
  // that takes the pointer.
  void fitXWaylandWindow() {
    if (path != WindowPath::xwayland || !scroller) return;
    Rect r = input && !input->isEmpty() ? *input : Rect{panelFrame.width / 2, 0, 1, 1};
    r = Rect{std::floor(r.x), std::floor(r.y), std::ceil(r.maxX()) - std::floor(r.x), std::ceil(r.maxY()) - std::floor(r.y)};
    if (r == windowRect && gtk_widget_get_realized(window)) return;
    windowRect = r;
    gtk_layout_move(GTK_LAYOUT(scroller), natives, int(-r.x), int(-r.y));
    gtk_widget_set_size_request(scroller, int(r.width), int(r.height));
    const int x = int(panelFrame.x + r.x), y = int(spaceHeight() - panelFrame.maxY() + r.y);
    gtk_window_move(GTK_WINDOW(window), x, y);
    gtk_window_resize(GTK_WINDOW(window), int(r.width), int(r.height));
    if (GdkWindow* gw = gtk_widget_get_window(window)) gdk_window_move_resize(gw, x, y, int(r.width), int(r.height));
    frame.reset();
  }

  // Through XWayland a click into an unmanaged window gives it the keyboard
  // only where its type allows (sway and wlroots: not a utility window), and
  // a window of such a type mapped takes the keyboard at once. So: a
  // utility window at rest and whenever it is mapped, an ordinary one that
  // accepts the keyboard while the island shows, mapped long before.
  void clickTakesKeyboard(bool on) {
    if (path != WindowPath::xwayland) return;
    GdkWindow* gw = gtk_widget_get_window(window);
    if (!gw) return;
    gdk_window_set_type_hint(gw, on ? GDK_WINDOW_TYPE_HINT_NORMAL : GDK_WINDOW_TYPE_HINT_UTILITY);
    gtk_window_set_accept_focus(GTK_WINDOW(window), on);
  }
  // Wayland compositors built on wlroots (sway) give an unmanaged window
  // the keyboard for a click by its type, and put the X focus back where
  // they gave it whenever a client moves it. Others (mutter) give it only
  // by following the X focus, which the window then takes itself.
  Timer keyboardAfterClick;
  static constexpr Seconds kCompositorFocusTime{0.3};
  bool compositorGivesKeyboard() const {
    const char* wm = gdk_x11_screen_get_window_manager_name(gtk_widget_get_screen(window));
    return wm && std::string_view(wm).find("wlroots") != std::string_view::npos;
  }
  bool holdsXFocus() const {
    GdkWindow* gw = gtk_widget_get_window(window);
    Display* dpy = xDisplay();
    if (!gw || !dpy) return false;
    Window focus = None;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    return focus == GDK_WINDOW_XID(gw);
  }
  void takeKeyboardAfterClick() {
    if (compositorGivesKeyboard() || holdsXFocus()) return;
    // The timer is the Impl's own: it cannot outlive it.
    keyboardAfterClick = MainQueue::main().after(kCompositorFocusTime, [this] {
      GdkWindow* gw = gtk_widget_get_window(window);
      Display* dpy = xDisplay();
      if (!front || !gw || !dpy || holdsXFocus()) return;
      gdk_x11_display_error_trap_push(gdk_display_get_default());
      XSetInputFocus(dpy, GDK_WINDOW_XID(gw), RevertToParent, CurrentTime);
      XFlush(dpy);
      gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
    });
  }
  // Unmapped, the window gives the compositor's keyboard back to the window
  // that had it; mapped again at once, as a utility window until the island
  // next opens (a type changed right after the map may reach the compositor
  // before the map does).
  void remapWithoutKeyboard() {
    clickTakesKeyboard(false);
    gtk_widget_hide(window);
    gtk_widget_show(window);
  }

  // The root window tells of every window mapped or restacked, while the
  // window is in front only: at rest a window dragged about costs nothing.
  void watchStacking(bool on) {
    if (!on && !watchedRoot) return;
    GdkWindow* root = gdk_screen_get_root_window(gtk_widget_get_screen(window));
    if (!xDisplay() || !root) return;
    const auto events = gdk_window_get_events(root);
    gdk_window_set_events(root, GdkEventMask(on ? events | GDK_SUBSTRUCTURE_MASK : events & ~GDK_SUBSTRUCTURE_MASK));
    if (on && !watchedRoot) gdk_window_add_filter(root, &Impl::onRootEvent, this);
    if (!on) gdk_window_remove_filter(root, &Impl::onRootEvent, this);
    watchedRoot = on ? root : nullptr;
  }
  // The filter is removed before the Impl goes. Only managed windows count:
  // another unmanaged window that raises itself is not fought over.
  static GdkFilterReturn onRootEvent(GdkXEvent* xevent, GdkEvent*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const auto* e = static_cast<const XEvent*>(xevent);
    GdkWindow* gw = gtk_widget_get_window(self->window);
    if (!self->front || !gw) return GDK_FILTER_CONTINUE;
    const Window own = GDK_WINDOW_XID(gw);
    if ((e->type == MapNotify && !e->xmap.override_redirect && e->xmap.window != own) ||
        (e->type == ConfigureNotify && !e->xconfigure.override_redirect && e->xconfigure.above == own))
      self->raise();
    return GDK_FILTER_CONTINUE;
  }
  // Raising an unmanaged window is the X server's alone: no window manager
  // restacks in answer, so no property changes and no second raise.
  void raise() {
    GdkWindow* gw = gtk_widget_get_window(window);
    if (gw && shown) gdk_window_raise(gw);
  }

  // Compositors of the compton line (picom) shadow every window unless it
  // says no; the panel's window spans far more than the island it shows.
  void askForNoShadow() {
    GdkWindow* gw = gtk_widget_get_window(window);
    Display* dpy = xDisplay();
    if (!gw || !dpy || !GDK_IS_X11_WINDOW(gw)) return;
    const long none = 0;
    XChangeProperty(dpy, GDK_WINDOW_XID(gw), XInternAtom(dpy, "_COMPTON_SHADOW", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&none), 1);
  }

  // An empty shape asks the owner for the region: a window cut to nothing
  // gets no draws that would tell it.
  void applyShape() {
    GdkWindow* gw = gtk_widget_get_window(window);
    if (!gw || childCut) return;
    // A Wayland compositor shows transparent pixels as such, and neither it
    // nor XWayland takes the X shape for the surface's input.
    if (path != WindowPath::x11) {
      const bool was = showsNothing();
      shaped = true;
      shapeEmpty = shape.empty();
      if (shape.empty() && owner->onNeedsRegion) owner->onNeedsRegion();
      // Cleared once when the island goes, drawn whole when it comes back.
      if (was != showsNothing()) gtk_widget_queue_draw(area);
      return;
    }
    const bool wasEmpty = shaped && shapeEmpty;
    shapeEmpty = shape.empty();
    cairo_region_t* region = cairo_region_create();
    for (const Rect& r : shape) {
      cairo_rectangle_int_t px{int(r.x), int(r.y), int(r.width), int(r.height)};
      cairo_region_union_rectangle(region, &px);
    }
    gdk_window_shape_combine_region(gw, region, 0, 0);
    cairo_region_destroy(region);
    shaped = true;
    if (shape.empty() && owner->onNeedsRegion) owner->onNeedsRegion();
    if (wasEmpty && !shape.empty()) gtk_widget_queue_draw(area);  // nothing was drawn while cut to nothing
  }

  void applyInput() {
    if (path == WindowPath::xwayland) {
      fitXWaylandWindow();
      return;
    }
    if (!gtk_widget_get_realized(window)) return;
    cairo_region_t* region = cairo_region_create();
    if (input && !input->isEmpty()) {
      // Every pixel the island touches, half ones at its edges included.
      const int x0 = int(std::floor(input->x)), y0 = int(std::floor(input->y));
      cairo_rectangle_int_t r{x0, y0, int(std::ceil(input->maxX())) - x0, int(std::ceil(input->maxY())) - y0};
      cairo_region_union_rectangle(region, &r);
    }
    if (path == WindowPath::layerShell)
      layer::setInputRegion(GTK_WINDOW(window), region);
    else
      gtk_widget_input_shape_combine_region(window, region);
    cairo_region_destroy(region);
  }
};

GtkIslandPanel::GtkIslandPanel() : impl_(std::make_unique<Impl>()) {
  impl_->owner = this;
  GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  impl_->window = w;
  gtk_window_set_title(GTK_WINDOW(w), "Brimlet");
  gtk_window_set_decorated(GTK_WINDOW(w), FALSE);
  gtk_window_set_resizable(GTK_WINDOW(w), FALSE);
  gtk_widget_set_app_paintable(w, TRUE);
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(w))) gtk_widget_set_visual(w, rgba);
  gtk_window_set_type_hint(GTK_WINDOW(w), GDK_WINDOW_TYPE_HINT_UTILITY);
  gtk_window_set_keep_above(GTK_WINDOW(w), TRUE);
  gtk_window_stick(GTK_WINDOW(w));
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(w), TRUE);
  gtk_window_set_skip_pager_hint(GTK_WINDOW(w), TRUE);
  gtk_window_set_accept_focus(GTK_WINDOW(w), FALSE);
  gtk_window_set_focus_on_map(GTK_WINDOW(w), FALSE);

  if (impl_->path == WindowPath::layerShell) layer::make(GTK_WINDOW(w));

  // One fixed layer: the drawing first, the native children (web views)
  // put after it, so above it.
  impl_->natives = gtk_fixed_new();
  impl_->area = gtk_drawing_area_new();
  gtk_fixed_put(GTK_FIXED(impl_->natives), impl_->area, 0, 0);
  if (impl_->path == WindowPath::xwayland) {
    impl_->scroller = gtk_layout_new(nullptr, nullptr);
    gtk_layout_put(GTK_LAYOUT(impl_->scroller), impl_->natives, 0, 0);
    gtk_container_add(GTK_CONTAINER(w), impl_->scroller);
  } else {
    gtk_container_add(GTK_CONTAINER(w), impl_->natives);
  }
  if (impl_->path != WindowPath::x11) {
    gdk_event_handler_set(&Impl::onAnyEvent, impl_.get(), nullptr);
    impl_->watchingEvents = true;
  }
  auto& connections = impl_->connections;
  connections.emplace_back(impl_->area, "draw", G_CALLBACK(&Impl::onDraw), impl_.get());
  connections.emplace_back(w, "key-press-event", G_CALLBACK(&Impl::onKey), impl_.get());
  connections.emplace_back(w, "realize", G_CALLBACK(&Impl::onRealize), impl_.get());
  connections.emplace_back(w, "configure-event", G_CALLBACK(&Impl::onConfigure), impl_.get());
  connections.emplace_back(gtk_widget_get_screen(w), "monitors-changed", G_CALLBACK(&Impl::onMonitorsChanged),
                           impl_.get());
  connections.emplace_back(w, "notify::scale-factor", G_CALLBACK(&Impl::onMonitorChanged), impl_.get());
  connections.emplace_back(w, "delete-event", G_CALLBACK(&Impl::onDelete), impl_.get());
  if (GdkDisplay* d = gdk_display_get_default()) {
    connections.emplace_back(d, "monitor-added", G_CALLBACK(&Impl::onMonitorAddedOrRemoved), impl_.get());
    connections.emplace_back(d, "monitor-removed", G_CALLBACK(&Impl::onMonitorAddedOrRemoved), impl_.get());
  }
  impl_->watchMonitors();
  connections.emplace_back(gtk_widget_get_screen(w), "composited-changed", G_CALLBACK(&Impl::onCompositedChanged),
                           impl_.get());
  static GtkTargetEntry uriTarget = {const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_dest_set(impl_->area, GTK_DEST_DEFAULT_ALL, &uriTarget, 1, GDK_ACTION_COPY);
  connections.emplace_back(impl_->area, "drag-data-received", G_CALLBACK(&Impl::onDrop), impl_.get());
}

GtkIslandPanel::~GtkIslandPanel() {
  if (impl_->watchingEvents) gdk_event_handler_set(&Impl::toGtk, nullptr, nullptr);
  impl_->watchStacking(false);
  impl_->connections.clear();
  impl_->monitors.clear();
  impl_->driver.reset();
  if (impl_->window) gtk_widget_destroy(impl_->window);
}

void GtkIslandPanel::show(const Rect& frame) {
  GtkWindow* w = GTK_WINDOW(impl_->window);
  const bool again = impl_->shown;
  impl_->panelFrame = frame;
  impl_->frame.reset();
  int x = int(frame.x), y = int(spaceHeight() - (frame.y + frame.height));
  gtk_widget_set_size_request(impl_->area, int(frame.width), int(frame.height));
  if (impl_->path == WindowPath::layerShell) {
    // The compositor places the surface: centred under the top edge of the
    // output that holds the frame. A surface whose output went is mapped
    // anew on the one that holds the frame now.
    if (again && impl_->surfaceClosed) gtk_widget_hide(impl_->window);
    impl_->surfaceClosed = false;
    layer::placeOn(w, frame, spaceHeight());
    gtk_window_set_default_size(w, int(frame.width), int(frame.height));
    if (again) gtk_window_resize(w, int(frame.width), int(frame.height));
    gtk_widget_show_all(impl_->window);
    impl_->shown = true;
    impl_->applyInput();
    return;
  }
  if (impl_->path == WindowPath::xwayland) {
    gtk_layout_set_size(GTK_LAYOUT(impl_->scroller), guint(frame.width), guint(frame.height));
    gtk_widget_show_all(impl_->window);
    impl_->shown = true;
    impl_->windowRect = Rect{};  // placed anew even where its part of the panel is the same
    impl_->fitXWaylandWindow();
    return;
  }
  if (again) {
    gtk_window_move(w, x, y);
    gtk_window_resize(w, int(frame.width), int(frame.height));
    impl_->applyInput();
    return;
  }
  gtk_window_set_default_size(w, int(frame.width), int(frame.height));
  gtk_window_move(w, x, y);
  gtk_widget_show_all(impl_->window);
  // xcompmgr takes a window that is moved or restacked before its first map
  // for an opaque one and keeps the shadow it made for it then, however
  // transparent the window: a shadow over the whole panel. Mapped a second
  // time, the window is known for a transparent one and shadowed nowhere.
  // Cut to nothing yet, it shows nothing meanwhile.
  gtk_widget_hide(impl_->window);
  gtk_widget_show(impl_->window);
  gtk_window_move(w, x, y);
  impl_->shown = true;
  impl_->applyInput();
}

void GtkIslandPanel::orderOutAndIn() {
  if (!impl_->shown) return;
  // A layer surface is never the active window: giving the keyboard back is all.
  if (impl_->path == WindowPath::layerShell) {
    resignKey();
    return;
  }
  if (impl_->path == WindowPath::xwayland) {
    impl_->remapWithoutKeyboard();
    impl_->applyInput();
    return;
  }
  gtk_window_set_accept_focus(GTK_WINDOW(impl_->window), FALSE);
  gtk_widget_hide(impl_->window);
  gtk_widget_show(impl_->window);
  impl_->applyInput();
}

void GtkIslandPanel::setInFront(bool front) {
  // The overlay layer is above every window already.
  if (impl_->path == WindowPath::layerShell) return;
  if (impl_->front == front) return;
  impl_->front = front;
  impl_->clickTakesKeyboard(front);
  impl_->watchStacking(front);
  if (front) impl_->raise();
}

void GtkIslandPanel::makeKey() {
  GtkWindow* w = GTK_WINDOW(impl_->window);
  // In a Wayland session the island takes the keyboard when the user clicks
  // into it, never from the window the user types in because the pointer
  // passed by; the compositor undoes an X focus it did not give anyway.
  if (impl_->path != WindowPath::x11) return;
  if (Display* dpy = xDisplay(); dpy && !gtk_window_has_toplevel_focus(w)) {
    GdkWindow* own = gtk_widget_get_window(impl_->window);
    Window ownX = own ? GDK_WINDOW_XID(own) : None;
    Window focus = None;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    Window active = activeWindow(dpy);
    if (focus != ownX) impl_->previousFocus = focus;
    if (active != ownX) impl_->previousActive = active;
  }
  gtk_window_set_accept_focus(w, TRUE);
  gtk_window_present_with_time(w, GDK_CURRENT_TIME);
  // No window manager hands an unmanaged window the keyboard: it takes it.
  if (GdkWindow* gw = gtk_widget_get_window(impl_->window)) {
    if (Display* dpy = xDisplay()) {
      gdk_x11_display_error_trap_push(gdk_display_get_default());
      XSetInputFocus(dpy, GDK_WINDOW_XID(gw), RevertToPointerRoot, CurrentTime);
      XFlush(dpy);
      gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
    } else {
      gdk_window_focus(gw, GDK_CURRENT_TIME);
    }
  }
}

void GtkIslandPanel::resignKey() {
  GtkWindow* w = GTK_WINDOW(impl_->window);
  if (impl_->path == WindowPath::layerShell) {
    layer::holdKeyboard(w, false);
    return;
  }
  // The compositor gives the keyboard to an X window and takes it back, with
  // no X request of ours that it follows but a window that goes.
  if (impl_->path == WindowPath::xwayland) {
    if (gtk_window_has_toplevel_focus(w)) {
      impl_->remapWithoutKeyboard();
      impl_->applyInput();
    }
    return;
  }
  Display* dpy = xDisplay();
  GdkWindow* own = gtk_widget_get_window(impl_->window);
  if (!dpy || !own) return;
  Window focus = None;
  int revert = 0;
  XGetInputFocus(dpy, &focus, &revert);
  const bool holds = focus == GDK_WINDOW_XID(own) || gtk_window_has_toplevel_focus(w);
  gtk_window_set_accept_focus(w, FALSE);  // so that the window manager does not hand it back
  const Window active = impl_->previousActive, previous = impl_->previousFocus;
  impl_->previousActive = impl_->previousFocus = None;
  // Given back once: a second call before the window manager has acted
  // (the tab left and the island collapsed in one turn) must not undo it.
  if (!holds || (active == None && previous == None)) return;
  activate(gtk_widget_get_screen(impl_->window), dpy, active, previous == PointerRoot ? None : previous);
}

void GtkIslandPanel::setInputRect(std::optional<Rect> rect) {
  if (impl_->input == rect) return;
  impl_->input = rect;
  if (tracing("drag")) {
    const Rect r = rect.value_or(Rect{});
    trace("input " + std::to_string(int(r.x)) + " " + std::to_string(int(r.y)) + " " + std::to_string(int(r.width)) + " " +
          std::to_string(int(r.height)));
  }
  impl_->applyInput();
}

std::optional<Rect> GtkIslandPanel::screenFrame() const {
  if (impl_->frame) return impl_->frame;
  GdkDisplay* d = gdk_display_get_default();
  if (!d) return std::nullopt;
  GdkMonitor* m = nullptr;
  if (GdkWindow* gw = gtk_widget_get_window(impl_->window)) m = gdk_display_get_monitor_at_window(d, gw);
  if (!m) m = gdk_display_get_primary_monitor(d);
  if (!m && gdk_display_get_n_monitors(d) > 0) m = gdk_display_get_monitor(d, 0);
  if (!m) return std::nullopt;
  GdkRectangle g;
  gdk_monitor_get_geometry(m, &g);
  impl_->frame = Rect{double(g.x), spaceHeight() - double(g.y + g.height), double(g.width), double(g.height)};
  return impl_->frame;
}

void GtkIslandPanel::redraw() {
  if (impl_->shaped && impl_->shape.empty() && onNeedsRegion) onNeedsRegion();
  // The region, once it is not empty, asks for the draw itself.
  if (impl_->showsNothing()) return;
  gtk_widget_queue_draw(impl_->area);
}

bool GtkIslandPanel::composited() const { return impl_->composited(); }

void GtkIslandPanel::setShape(std::vector<Rect> pixels) {
  if (pixels == impl_->shape && impl_->shaped) return;
  impl_->shape = std::move(pixels);
  impl_->applyShape();
}

void GtkIslandPanel::setViewHost(ui::ViewHost* host) {
  impl_->driver.reset();
  if (!host) return;
  // The driver asks for frames through redraw(), which also asks for the
  // region while the window is cut to nothing.
  impl_->driver = std::make_unique<ui::GtkViewDriver>(*host, impl_->area, [this] { redraw(); });
  // A frame put straight on the window is drawn too; each frame's layout
  // gives the shape, before its pixels go anywhere.
  impl_->driver->onFrameBegins = [this] {
    if (onFrameBegins) onFrameBegins();
  };
  impl_->driver->onFramePut = [this] {
    if (onFrameDrawn) onFrameDrawn();
  };
  impl_->driver->onFrameLaidOut = [this] {
    if (onFrameLaidOut) onFrameLaidOut();
  };
  impl_->driver->connectPointer();
  impl_->driver->connectFileDrops(false);  // the panel is the destination; its drops reach onFileDrop
  gtk_widget_queue_draw(impl_->area);
}

double GtkIslandPanel::scaleFactor() const { return gtk_widget_get_scale_factor(impl_->area); }

bool GtkIslandPanel::seesPointerOnlyOverItself() const { return impl_->path != WindowPath::x11; }

std::shared_ptr<ui::NativeView> GtkIslandPanel::hostWebView(WebView& view) {
  auto* widget = static_cast<GtkWidget*>(view.nativeWidget());
  if (!widget) return nullptr;
  auto child = std::make_shared<ui::GtkNativeChild>(impl_->natives, widget, /*keysFollowInput=*/false, /*cutsWindow=*/true);
  // The child goes before the window (see IslandWindow): the Impl outlives it.
  child->onWindowCut = [impl = impl_.get()](bool cut) {
    impl->childCut = cut;
    if (cut) return;
    // In a Wayland session the window has no shape of its own, but XWayland
    // does clip what it shows to the cut: the cut goes with the video.
    if (impl->path != WindowPath::x11)
      if (GdkWindow* gw = gtk_widget_get_window(impl->window)) gdk_window_shape_combine_region(gw, nullptr, 0, 0);
    impl->shaped = false;
    impl->applyShape();
  };
  return child;
}

std::shared_ptr<ui::NativeView> GtkIslandPanel::hostPainted(ui::ViewHost::Root root, Observe observe) {
  return std::make_shared<ui::GtkPaintedChild>(impl_->natives, std::move(root), std::move(observe));
}

std::unique_ptr<ui::TextField> GtkIslandPanel::hostTextField(const ui::TextFieldStyle& style) {
  return std::make_unique<ui::GtkTextField>(impl_->natives, style);
}

}  // namespace brim
