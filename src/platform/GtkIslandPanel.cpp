#include "platform/GtkIslandPanel.h"

#include "base/GlibHandles.h"

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include <algorithm>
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

}  // namespace

struct GtkIslandPanel::Impl {
  GtkIslandPanel* owner = nullptr;
  GtkWidget* window = nullptr;
  GtkWidget* area = nullptr;
  GtkWidget* natives = nullptr;
  std::optional<Rect> input;
  bool shown = false;
  // The frame of the panel's screen, asked of the X server only again when
  // the monitors or the window's place change: the tick reads it 30 times a second.
  mutable std::optional<Rect> frame;
  std::vector<SignalConnection> connections;

  static void onMonitorsChanged(GdkScreen*, gpointer data) { static_cast<Impl*>(data)->frame.reset(); }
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
    if (self->owner->onDraw)
      self->owner->onDraw(cr, Size{double(gtk_widget_get_allocated_width(w)), double(gtk_widget_get_allocated_height(w))});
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
    std::vector<std::string> urls;
    if (gchar** uris = gtk_selection_data_get_uris(sel)) {
      for (gchar** u = uris; *u; ++u)
        if (g_str_has_prefix(*u, "file://")) urls.push_back(*u);
      g_strfreev(uris);
    }
    gtk_drag_finish(ctx, !urls.empty(), FALSE, time);
    if (!urls.empty() && self->owner->onFileDrop) self->owner->onFileDrop(urls, Point{double(x), double(y)});
  }
  static void onRealize(GtkWidget*, gpointer data) { static_cast<Impl*>(data)->applyInput(); }

  void applyInput() {
    if (!gtk_widget_get_realized(window)) return;
    cairo_region_t* region = cairo_region_create();
    if (input && !input->isEmpty()) {
      cairo_rectangle_int_t r{int(input->x), int(input->y), int(input->width + 0.999), int(input->height + 0.999)};
      cairo_region_union_rectangle(region, &r);
    }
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

  // One fixed layer: the drawing first, the native children (web views)
  // put after it, so above it.
  impl_->natives = gtk_fixed_new();
  impl_->area = gtk_drawing_area_new();
  gtk_fixed_put(GTK_FIXED(impl_->natives), impl_->area, 0, 0);
  gtk_container_add(GTK_CONTAINER(w), impl_->natives);
  auto& connections = impl_->connections;
  connections.emplace_back(impl_->area, "draw", G_CALLBACK(&Impl::onDraw), impl_.get());
  connections.emplace_back(w, "key-press-event", G_CALLBACK(&Impl::onKey), impl_.get());
  connections.emplace_back(w, "realize", G_CALLBACK(&Impl::onRealize), impl_.get());
  connections.emplace_back(w, "configure-event", G_CALLBACK(&Impl::onConfigure), impl_.get());
  connections.emplace_back(gtk_widget_get_screen(w), "monitors-changed", G_CALLBACK(&Impl::onMonitorsChanged),
                           impl_.get());
  static GtkTargetEntry uriTarget = {const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_dest_set(impl_->area, GTK_DEST_DEFAULT_ALL, &uriTarget, 1, GDK_ACTION_COPY);
  connections.emplace_back(impl_->area, "drag-data-received", G_CALLBACK(&Impl::onDrop), impl_.get());
}

GtkIslandPanel::~GtkIslandPanel() {
  impl_->connections.clear();
  if (impl_->window) gtk_widget_destroy(impl_->window);
}

void GtkIslandPanel::show(const Rect& frame) {
  GtkWindow* w = GTK_WINDOW(impl_->window);
  int x = int(frame.x), y = int(spaceHeight() - (frame.y + frame.height));
  gtk_window_set_default_size(w, int(frame.width), int(frame.height));
  gtk_widget_set_size_request(impl_->area, int(frame.width), int(frame.height));
  gtk_window_move(w, x, y);
  gtk_widget_show_all(impl_->window);
  gtk_window_move(w, x, y);
  impl_->shown = true;
  impl_->applyInput();
}

void GtkIslandPanel::orderOutAndIn() {
  if (!impl_->shown) return;
  gtk_window_set_accept_focus(GTK_WINDOW(impl_->window), FALSE);
  gtk_widget_hide(impl_->window);
  gtk_widget_show(impl_->window);
  impl_->applyInput();
}

void GtkIslandPanel::makeKey() {
  GtkWindow* w = GTK_WINDOW(impl_->window);
  gtk_window_set_accept_focus(w, TRUE);
  gtk_window_present_with_time(w, GDK_CURRENT_TIME);
  if (GdkWindow* gw = gtk_widget_get_window(impl_->window)) gdk_window_focus(gw, GDK_CURRENT_TIME);
}

void GtkIslandPanel::setInputRect(std::optional<Rect> rect) {
  if (impl_->input == rect) return;
  impl_->input = rect;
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

void GtkIslandPanel::redraw() { gtk_widget_queue_draw(impl_->area); }

void* GtkIslandPanel::contentWidget() { return impl_->area; }
void* GtkIslandPanel::nativeLayer() { return impl_->natives; }

}  // namespace brim
