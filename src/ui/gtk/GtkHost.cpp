#include "ui/gtk/GtkHost.h"

#include "ui/Painter.h"

#include <cmath>

namespace brim::ui {

GtkHost::GtkHost(ViewHost::Root root, Size size) : host_(std::move(root)) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_object_ref_sink(window_);
  gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
  gtk_widget_set_app_paintable(window_, TRUE);
  if (GdkScreen* screen = gtk_widget_get_screen(window_))
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window_, rgba);
  gtk_window_set_default_size(GTK_WINDOW(window_), int(std::ceil(size.width)), int(std::ceil(size.height)));

  overlay_ = gtk_overlay_new();
  area_ = gtk_drawing_area_new();
  natives_ = gtk_fixed_new();
  gtk_container_add(GTK_CONTAINER(overlay_), area_);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), natives_);
  gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay_), natives_, TRUE);
  gtk_container_add(GTK_CONTAINER(window_), overlay_);

  host_.setSize(size);
  driver_ = std::make_unique<GtkViewDriver>(host_, area_);
  driver_->connectPointer();
  // The handler holds a raw `this`: it is disconnected in the destructor.
  g_signal_connect(area_, "draw", G_CALLBACK(onDraw), this);
}

GtkHost::~GtkHost() {
  g_signal_handlers_disconnect_by_data(area_, this);
  driver_.reset();
  gtk_widget_destroy(window_);
  g_object_unref(window_);
}

void GtkHost::show() { gtk_widget_show_all(window_); }

void GtkHost::resize(Size size) {
  gtk_window_resize(GTK_WINDOW(window_), int(std::ceil(size.width)), int(std::ceil(size.height)));
  host_.setSize(size);
}

gboolean GtkHost::onDraw(GtkWidget* widget, cairo_t* cr, gpointer self) {
  auto* h = static_cast<GtkHost*>(self);
  h->driver_->draw(cr, {double(gtk_widget_get_allocated_width(widget)), double(gtk_widget_get_allocated_height(widget))});
  return TRUE;
}

GtkNativeChild::GtkNativeChild(GtkHost& host, GtkWidget* widget) : GtkNativeChild(host.nativeLayer(), widget) {}

GtkNativeChild::GtkNativeChild(GtkWidget* layer, GtkWidget* widget, bool keysFollowInput)
    : widget_(widget), layer_(layer), keysFollowInput_(keysFollowInput) {
  clipper_ = gtk_layout_new(nullptr, nullptr);
  g_object_ref_sink(clipper_);
  g_object_ref_sink(widget_);
  gtk_layout_put(GTK_LAYOUT(clipper_), widget_, 0, 0);
  gtk_fixed_put(GTK_FIXED(layer_), clipper_, 0, 0);
  gtk_widget_set_no_show_all(clipper_, TRUE);
  gtk_widget_show(widget_);
}

GtkNativeChild::~GtkNativeChild() {
  gtk_widget_destroy(clipper_);
  g_object_unref(clipper_);
  g_object_unref(widget_);
}

void GtkNativeChild::place(const NativePlacement& p) {
  if (p == placement_) return;
  placement_ = p;
  if (!p.visible || p.frame.isEmpty()) {
    gtk_widget_hide(clipper_);
    return;
  }
  Rect visible = p.frame;
  if (p.clip) {
    double x0 = std::max(visible.x, p.clip->x), y0 = std::max(visible.y, p.clip->y);
    double x1 = std::min(visible.maxX(), p.clip->maxX()), y1 = std::min(visible.maxY(), p.clip->maxY());
    visible = {x0, y0, std::max(0.0, x1 - x0), std::max(0.0, y1 - y0)};
  }
  if (visible.isEmpty()) {
    gtk_widget_hide(clipper_);
    return;
  }
  gtk_fixed_move(GTK_FIXED(layer_), clipper_, int(std::lround(visible.x)), int(std::lround(visible.y)));
  gtk_widget_set_size_request(clipper_, int(std::lround(visible.width)), int(std::lround(visible.height)));
  gtk_layout_move(GTK_LAYOUT(clipper_), widget_, int(std::lround(p.frame.x - visible.x)), int(std::lround(p.frame.y - visible.y)));
  gtk_widget_set_size_request(widget_, int(std::lround(p.frame.width)), int(std::lround(p.frame.height)));
  gtk_widget_set_opacity(clipper_, std::clamp(p.opacity, 0.0, 1.0));
  gtk_widget_show(clipper_);
  const bool input = p.allowsInput && p.opacity > 0;
  if (GdkWindow* w = gtk_widget_get_window(clipper_)) {
    if (input) {
      gdk_window_input_shape_combine_region(w, nullptr, 0, 0);
    } else {
      cairo_region_t* none = cairo_region_create();
      gdk_window_input_shape_combine_region(w, none, 0, 0);
      cairo_region_destroy(none);
    }
  }
  if (keysFollowInput_) gtk_widget_set_sensitive(widget_, input);
}

}  // namespace brim::ui
