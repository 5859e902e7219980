#include "ui/gtk/GtkHost.h"

#include "ui/Painter.h"

#include <cmath>

namespace brim::ui {

GtkHost::GtkHost(ViewHost::Root root, Size size) : host_(std::move(root)) {
  window_ = sunk(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_decorated(GTK_WINDOW(window_.get()), FALSE);
  gtk_widget_set_app_paintable(window_.get(), TRUE);
  if (GdkScreen* screen = gtk_widget_get_screen(window_.get()))
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window_.get(), rgba);
  gtk_window_set_default_size(GTK_WINDOW(window_.get()), int(std::ceil(size.width)), int(std::ceil(size.height)));

  overlay_ = gtk_overlay_new();
  area_ = gtk_drawing_area_new();
  natives_ = gtk_fixed_new();
  gtk_container_add(GTK_CONTAINER(overlay_), area_);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), natives_);
  gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay_), natives_, TRUE);
  gtk_container_add(GTK_CONTAINER(window_.get()), overlay_);

  host_.setSize(size);
  driver_ = std::make_unique<GtkViewDriver>(host_, area_);
  driver_->connectPointer();
  // The handler holds a raw `this`: it is disconnected in the destructor.
  draw_ = SignalConnection(area_, "draw", G_CALLBACK(onDraw), this);
}

GtkHost::~GtkHost() {
  draw_.disconnect();
  driver_.reset();
  gtk_widget_destroy(window_.get());
}

void GtkHost::show() { gtk_widget_show_all(window_.get()); }

void GtkHost::resize(Size size) {
  gtk_window_resize(GTK_WINDOW(window_.get()), int(std::ceil(size.width)), int(std::ceil(size.height)));
  host_.setSize(size);
}

gboolean GtkHost::onDraw(GtkWidget* widget, cairo_t* cr, gpointer self) {
  auto* h = static_cast<GtkHost*>(self);
  h->driver_->draw(cr, {double(gtk_widget_get_allocated_width(widget)), double(gtk_widget_get_allocated_height(widget))});
  return TRUE;
}

GtkNativeChild::GtkNativeChild(GtkHost& host, GtkWidget* widget) : GtkNativeChild(host.nativeLayer(), widget) {}

GtkNativeChild::GtkNativeChild(GtkWidget* layer, GtkWidget* widget, bool keysFollowInput, bool cutsWindow)
    : clipper_(sunk(gtk_layout_new(nullptr, nullptr))),
      widget_(sunk(widget)),
      layer_(layer),
      keysFollowInput_(keysFollowInput),
      cutsWindow_(cutsWindow) {
  gtk_layout_put(GTK_LAYOUT(clipper_.get()), widget_.get(), 0, 0);
  gtk_fixed_put(GTK_FIXED(layer_), clipper_.get(), 0, 0);
  gtk_widget_set_no_show_all(clipper_.get(), TRUE);
  // The shapes need the clipper's window, which comes after the first placement.
  realize_ = SignalConnection(clipper_.get(), "realize", G_CALLBACK(+[](GtkNativeChild* self) { self->applyShape(); }), this,
                              G_CONNECT_SWAPPED);
  gtk_widget_show(widget_.get());
}

GtkNativeChild::~GtkNativeChild() {
  realize_.disconnect();
  if (shape_) cairo_region_destroy(shape_);
  if (cut_) {
    placement_.visible = false;
    cutWindow();
  }
  gtk_widget_destroy(clipper_.get());
}

namespace {

// The clip outline over the visible rectangle, as a region of the
// clipper's pixels; null (no cut) without an outline.
cairo_region_t* outline(const NativePlacement& p, Rect visible) {
  if (!p.clipPath) return nullptr;
  int w = int(std::lround(visible.width)), h = int(std::lround(visible.height));
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A1, std::max(1, w), std::max(1, h));
  cairo_t* cr = cairo_create(mask);
  cairo_translate(cr, -std::lround(visible.x), -std::lround(visible.y));
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  p.clipPath->apply(cr);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_region_t* region = gdk_cairo_region_create_from_surface(mask);
  cairo_surface_destroy(mask);
  // An outline that cuts nothing off needs no shape (and no window of the
  // X server's own, which would stop the child from being see-through).
  cairo_rectangle_int_t whole{0, 0, std::max(1, w), std::max(1, h)};
  if (cairo_region_contains_rectangle(region, &whole) == CAIRO_REGION_OVERLAP_IN) {
    cairo_region_destroy(region);
    return nullptr;
  }
  return region;
}

}  // namespace

void GtkNativeChild::place(const NativePlacement& p) {
  if (p == placement_) return;
  placement_ = p;
  if (!p.visible || p.frame.isEmpty()) {
    if (cutsWindow_) cutWindow();
    gtk_widget_hide(clipper_.get());
    return;
  }
  Rect visible = p.frame;
  if (p.clip) {
    double x0 = std::max(visible.x, p.clip->x), y0 = std::max(visible.y, p.clip->y);
    double x1 = std::min(visible.maxX(), p.clip->maxX()), y1 = std::min(visible.maxY(), p.clip->maxY());
    visible = {x0, y0, std::max(0.0, x1 - x0), std::max(0.0, y1 - y0)};
  }
  if (visible.isEmpty()) {
    placement_.visible = false;
    if (cutsWindow_) cutWindow();
    gtk_widget_hide(clipper_.get());
    return;
  }
  gtk_fixed_move(GTK_FIXED(layer_), clipper_.get(), int(std::lround(visible.x)), int(std::lround(visible.y)));
  gtk_widget_set_size_request(clipper_.get(), int(std::lround(visible.width)), int(std::lround(visible.height)));
  gtk_layout_move(GTK_LAYOUT(clipper_.get()), widget_.get(), int(std::lround(p.frame.x - visible.x)), int(std::lround(p.frame.y - visible.y)));
  gtk_widget_set_size_request(widget_.get(), int(std::lround(p.frame.width)), int(std::lround(p.frame.height)));
  gtk_widget_set_opacity(clipper_.get(), std::clamp(p.opacity, 0.0, 1.0));
  visible_ = visible;
  // Faded below half a colour step the child changes no pixel: it stays in
  // the window but hidden (unmapped), so a page in it keeps its scripts,
  // sockets and handlers yet knows it is hidden and stops drawing. Hidden,
  // not cut from its parent's mapping: the clipper maps every shown child.
  gtk_widget_set_visible(widget_.get(), p.opacity * 255 >= 0.5);
  gtk_widget_show(clipper_.get());
  applyShape();
  if (keysFollowInput_) gtk_widget_set_sensitive(widget_.get(), p.allowsInput && p.opacity > 0);
}

void GtkNativeChild::setShape(const cairo_region_t* region) {
  if (region && shape_ && cairo_region_equal(region, shape_)) return;
  if (!region && !shape_) return;
  if (shape_) cairo_region_destroy(shape_);
  shape_ = region ? cairo_region_copy(region) : nullptr;
  applyShape();
}

void GtkNativeChild::applyShape() {
  if (cutsWindow_) cutWindow();
  GdkWindow* w = gtk_widget_get_window(clipper_.get());
  if (!w) return;  // again once the clipper is realized
  // A faded child covers nothing either, not even in the clip of an
  // embedded window below it.
  const bool faded = !gtk_widget_get_visible(widget_.get());
  if (faded || shape_) {
    cairo_region_t* r = faded ? cairo_region_create() : cairo_region_copy(shape_);
    // The widget sits in the clipper at the frame's offset from what shows.
    cairo_region_translate(r, int(std::lround(placement_.frame.x - visible_.x)),
                           int(std::lround(placement_.frame.y - visible_.y)));
    gdk_window_shape_combine_region(w, r, 0, 0);
    cairo_region_destroy(r);
    shapeApplied_ = true;
  } else if (shapeApplied_) {
    gdk_window_shape_combine_region(w, nullptr, 0, 0);
    shapeApplied_ = false;
  }
  // Cut to the clipping ancestor's outline (the island's round corners);
  // the pointer goes where the child shows, or nowhere.
  if (placement_.allowsInput && placement_.opacity > 0) {
    gdk_window_input_shape_combine_region(w, nullptr, 0, 0);
  } else {
    cairo_region_t* none = cairo_region_create();
    gdk_window_input_shape_combine_region(w, none, 0, 0);
    cairo_region_destroy(none);
  }
}

void GtkNativeChild::cutWindow() {
  // GDK shapes only windows of the X server's own, and one of those inside
  // the window would hide whatever is drawn above it: the whole window is
  // cut instead, while this child shows a round outline.
  GtkWidget* top = gtk_widget_get_toplevel(layer_);
  GdkWindow* window = top ? gtk_widget_get_window(top) : nullptr;
  if (!window) return;
  // A faded child (a hidden page's speck at opacity 0.001) cuts nothing.
  const bool shows = placement_.visible && placement_.opacity > 0.01;
  cairo_region_t* shape = shows ? outline(placement_, visible_) : nullptr;
  if (shape && cairo_region_is_empty(shape)) {
    cairo_region_destroy(shape);
    shape = nullptr;
  }
  if (shape) {
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(layer_, top, int(std::lround(visible_.x)), int(std::lround(visible_.y)), &x, &y);
    cairo_region_translate(shape, x, y);
    gdk_window_shape_combine_region(window, shape, 0, 0);
    cairo_region_destroy(shape);
    cut_ = true;
    if (onWindowCut) onWindowCut(true);
  } else if (cut_) {
    cut_ = false;
    if (onWindowCut)
      onWindowCut(false);
    else
      gdk_window_shape_combine_region(window, nullptr, 0, 0);
  }
}

}  // namespace brim::ui
