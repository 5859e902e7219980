#include "platform/GtkIslandPanel.h"

#include "base/GlibHandles.h"
#include "base/Trace.h"
#include "platform/GdkScreens.h"
#include "platform/PanelSurface.h"
#include "platform/WebView.h"
#include "platform/WindowPath.h"
#include "platform/wayland/LayerPanelSurface.h"
#include "platform/x11/X11PanelSurface.h"
#include "platform/x11/XWaylandPanelSurface.h"
#include "ui/gtk/GtkHost.h"
#include "ui/gtk/GtkPaintedChild.h"
#include "ui/gtk/GtkTextField.h"
#include "ui/gtk/GtkViewDriver.h"

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace brim {
namespace {

// The one place that knows the paths: the window differs by them in its
// surface alone.
std::unique_ptr<PanelSurface> surfaceFor(WindowPath path, GtkWidget* window) {
  switch (path) {
    case WindowPath::layerShell: return std::make_unique<LayerPanelSurface>(window);
    case WindowPath::xwayland: return std::make_unique<XWaylandPanelSurface>(window);
    case WindowPath::x11: break;
  }
  return std::make_unique<X11PanelSurface>(window);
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
  GtkWidget* window = nullptr;
  // What differs by the path chosen at start, before GTK opened its display.
  std::unique_ptr<PanelSurface> surface;
  Rect panelFrame;  // where the panel is (global points, y up)
  bool watchingEvents = false;
  GtkWidget* area = nullptr;
  GtkWidget* natives = nullptr;
  std::optional<Rect> input;
  bool shown = false;
  // The frame of the panel's screen, asked of the display only again when
  // the monitors or the window's place change: the tick reads it 30 times a second.
  mutable std::optional<Rect> frame;
  std::vector<SignalConnection> connections;
  std::unique_ptr<ui::GtkViewDriver> driver;
  // The island's outline, which cuts the window where the surface does.
  std::vector<Rect> shape;
  bool shaped = false;
  bool shapeEmpty = false;
  // A native child (the cast's video) cuts the window to its own outline
  // while it shows one.
  bool childCut = false;

  // Each screen's scale, place and work area, watched while it exists (the
  // monitor held until its handlers are gone).
  struct MonitorWatch {
    GObjectPtr<GdkMonitor> monitor;
    std::vector<SignalConnection> changes;
  };
  std::vector<MonitorWatch> monitors;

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
    static_cast<Impl*>(data)->surface->closed();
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
    // neither drawn nor kept, as where a window cut to nothing draws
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
    self->surface->realized();
    self->applyShape();
  }
  // The owner sets the shape again for the new compositor (its edge pixels
  // differ), and the window draws itself whole again.
  static void onCompositedChanged(GdkScreen*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (self->owner->onNeedsRegion) self->owner->onNeedsRegion();
    gtk_widget_queue_draw(self->area);
  }

  // Where nothing cuts the surface: while the island's outline is empty
  // the panel is not drawn, and its surface stays clear.
  bool showsNothing() const { return !surface->cutsToShape() && shaped && shapeEmpty; }

  // GTK's own handler, given back when the panel goes.
  static void toGtk(GdkEvent* e, gpointer) { gtk_main_do_event(e); }
  // Where the pointer is seen only over the window, every event of GTK's
  // passes here first: the pointer's crossings, motion, buttons and drags
  // over our windows are the only pointer the program sees. Installed for
  // the panel's life.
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
    if (ev.kind == Kind::press) surface->pressed();
    if (ev.kind == Kind::release) surface->released();
    // A pixel stands for the points it covers, as the screens' pointer does:
    // the top row is then inside the hot zone. The window's part of the
    // panel is whole pixels.
    const Point origin = surface->windowOrigin();
    const Point p = GdkScreens::pointInPoints(x + origin.x, y + origin.y, panelFrame.maxY(),
                                              gtk_widget_get_scale_factor(window));
    ev.at = Point{panelFrame.x + p.x, p.y};
    if (tracing("drag") && (ev.kind == Kind::dragMotion || ev.kind == Kind::dragEnd || ev.kind == Kind::drop))
      trace(std::string(ev.kind == Kind::dragMotion ? "drag over " : ev.kind == Kind::drop ? "drag dropped " : "drag ended ") +
            std::to_string(int(ev.at.x)) + " " + std::to_string(int(ev.at.y)) + (ev.carriesFiles ? " files" : ""));
    owner->onPointer(ev);
  }

  // An empty shape asks the owner for the region: a window cut to nothing
  // gets no draws that would tell it.
  void applyShape() {
    GdkWindow* gw = gtk_widget_get_window(window);
    if (!gw || childCut) return;
    if (!surface->cutsToShape()) {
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
    surface->cut(shape);
    shaped = true;
    if (shape.empty() && owner->onNeedsRegion) owner->onNeedsRegion();
    if (wasEmpty && !shape.empty()) gtk_widget_queue_draw(area);  // nothing was drawn while cut to nothing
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

  impl_->surface = surfaceFor(currentWindowPath(), w);
  // The Impl outlives its surface.
  impl_->surface->onMoved = [impl = impl_.get()] { impl->frame.reset(); };

  // One fixed layer: the drawing first, the native children (web views)
  // put after it, so above it.
  impl_->natives = gtk_fixed_new();
  impl_->area = gtk_drawing_area_new();
  gtk_fixed_put(GTK_FIXED(impl_->natives), impl_->area, 0, 0);
  gtk_container_add(GTK_CONTAINER(w), impl_->surface->content(impl_->natives));
  if (impl_->surface->seesPointerOnlyOverItself()) {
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
  impl_->surface.reset();
  impl_->connections.clear();
  impl_->monitors.clear();
  impl_->driver.reset();
  if (impl_->window) gtk_widget_destroy(impl_->window);
}

void GtkIslandPanel::show(const Rect& frame) {
  impl_->panelFrame = frame;
  impl_->frame.reset();
  gtk_widget_set_size_request(impl_->area, int(frame.width), int(frame.height));
  impl_->surface->show(frame);
  impl_->shown = true;
}

void GtkIslandPanel::orderOutAndIn() {
  if (!impl_->shown) return;
  impl_->surface->orderOutAndIn();
}

void GtkIslandPanel::setInFront(bool front) { impl_->surface->setInFront(front); }

void GtkIslandPanel::makeKey() { impl_->surface->makeKey(); }

void GtkIslandPanel::resignKey() { impl_->surface->resignKey(); }

void GtkIslandPanel::setInputRect(std::optional<Rect> rect) {
  if (impl_->input == rect) return;
  impl_->input = rect;
  if (tracing("drag")) {
    const Rect r = rect.value_or(Rect{});
    trace("input " + std::to_string(int(r.x)) + " " + std::to_string(int(r.y)) + " " + std::to_string(int(r.width)) + " " +
          std::to_string(int(r.height)));
  }
  impl_->surface->setInput(rect);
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
  impl_->frame = Rect{double(g.x), GdkScreens::spaceHeight() - double(g.y + g.height), double(g.width), double(g.height)};
  return impl_->frame;
}
void GtkIslandPanel::redraw() {
  if (impl_->shaped && impl_->shape.empty() && onNeedsRegion) onNeedsRegion();
  // The region, once it is not empty, asks for the draw itself.
  if (impl_->showsNothing()) return;
  gtk_widget_queue_draw(impl_->area);
}

bool GtkIslandPanel::composited() const { return impl_->surface->composited(); }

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

bool GtkIslandPanel::seesPointerOnlyOverItself() const { return impl_->surface->seesPointerOnlyOverItself(); }

std::shared_ptr<ui::NativeView> GtkIslandPanel::hostWebView(WebView& view) {
  auto* widget = static_cast<GtkWidget*>(view.nativeWidget());
  if (!widget) return nullptr;
  auto child = std::make_shared<ui::GtkNativeChild>(impl_->natives, widget, /*keysFollowInput=*/false, /*cutsWindow=*/true);
  // The child goes before the window (see IslandWindow): the Impl outlives it.
  child->onWindowCut = [impl = impl_.get()](bool cut) {
    impl->childCut = cut;
    if (cut) return;
    // Where the surface has no shape of its own (a Wayland session),
    // XWayland still clips what it shows to the cut: the cut goes with the
    // video.
    if (!impl->surface->cutsToShape())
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
