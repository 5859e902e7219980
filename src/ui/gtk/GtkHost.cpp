#include "ui/gtk/GtkHost.h"

#include "ui/Painter.h"

#include <gtk/gtkx.h>

#include <cmath>
#include <functional>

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
      cutsWindow_(cutsWindow),
      embedsWindow_(GTK_IS_SOCKET(widget)) {
  gtk_layout_put(GTK_LAYOUT(clipper_.get()), widget_.get(), 0, 0);
  gtk_fixed_put(GTK_FIXED(layer_), clipper_.get(), 0, 0);
  gtk_widget_set_no_show_all(clipper_.get(), TRUE);
  // The shapes need the clipper's window, which comes when it is realized:
  // at once in a realized layer, else with the layer.
  realize_ = SignalConnection(clipper_.get(), "realize", G_CALLBACK(+[](GtkNativeChild* self) { self->realized(); }), this,
                              G_CONNECT_SWAPPED);
  if (gtk_widget_get_realized(clipper_.get())) realized();
  // A widget drawn by the host itself is cut where the curve passes as it
  // is drawn: GDK shapes only windows of the X server's own.
  if (cutsWindow_ && !embedsWindow_) draw_ = SignalConnection(clipper_.get(), "draw", G_CALLBACK(&GtkNativeChild::drawCut), this);
  // The layer moving inside the window (a window that scrolls the panel to
  // the part it shows) moves the window's cut with it: the cut is in the
  // window's pixels, placed from the layer's allocation, which GTK gives
  // only after the move. The connection is ours and goes before we do.
  if (cutsWindow_)
    layerAllocated_ = SignalConnection(layer_, "size-allocate", G_CALLBACK(+[](GtkWidget*, GdkRectangle*, GtkNativeChild* self) {
                                         if (self->cut_ && self->layerOrigin() != self->cutAt_) self->cutWindow();
                                       }),
                                       this);
  // A compositor coming or going changes which pixels the cuts keep.
  if (cutsWindow_)
    compositedChanged_ = SignalConnection(gtk_widget_get_screen(layer_), "composited-changed",
                                          G_CALLBACK(+[](GtkNativeChild* self) {
                                            self->curveCut_.reset();
                                            self->applyShape();
                                            if (!self->embedsWindow_) gtk_widget_queue_draw(self->clipper_.get());
                                          }),
                                          this, G_CONNECT_SWAPPED);
  gtk_widget_show(widget_.get());
}

GtkNativeChild::~GtkNativeChild() {
  realize_.disconnect();
  draw_.disconnect();
  compositedChanged_.disconnect();
  layerAllocated_.disconnect();
  if (shape_) cairo_region_destroy(shape_);
  if (cut_) {
    placement_.visible = false;
    cutWindow();
  }
  gtk_widget_destroy(clipper_.get());
}

namespace {

// The whole pixels (window points) a rectangle touches.
GtkNativeChild::Pixels touched(Rect r) {
  // Float noise off a whole number must not add a row of pixels.
  constexpr double e = 1e-6;
  const int x0 = int(std::floor(r.x + e)), y0 = int(std::floor(r.y + e));
  return {x0, y0, std::max(1, int(std::ceil(r.maxX() - e)) - x0), std::max(1, int(std::ceil(r.maxY() - e)) - y0)};
}

// How much of each pixel of the box an outline covers, 0 to 255: with the
// edge antialiased, or whole wherever a pixel's centre lies inside.
struct Coverage {
  cairo_surface_t* mask;
  Coverage(GtkNativeChild::Pixels box, const std::function<void(cairo_t*)>& outline, bool antialiased)
      : mask(cairo_image_surface_create(CAIRO_FORMAT_A8, box.width, box.height)) {
    cairo_t* cr = cairo_create(mask);
    cairo_translate(cr, -box.x, -box.y);
    cairo_set_antialias(cr, antialiased ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    outline(cr);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(mask);
  }
  ~Coverage() { cairo_surface_destroy(mask); }
  Coverage(const Coverage&) = delete;
  Coverage& operator=(const Coverage&) = delete;
  const unsigned char* row(int y) const {
    return cairo_image_surface_get_data(mask) + std::ptrdiff_t(y) * cairo_image_surface_get_stride(mask);
  }
};

// The pixels of the box (as a region in its own pixels) for which keep(x, y) holds.
template <class Keep>
cairo_region_t* regionWhere(GtkNativeChild::Pixels box, Keep keep) {
  cairo_region_t* region = cairo_region_create();
  for (int y = 0; y < box.height; ++y) {
    int x = 0;
    while (x < box.width) {
      while (x < box.width && !keep(x, y)) ++x;
      const int from = x;
      while (x < box.width && keep(x, y)) ++x;
      if (x > from) {
        cairo_rectangle_int_t run{from, y, x - from, 1};
        cairo_region_union_rectangle(region, &run);
      }
    }
  }
  return region;
}

bool whole(const cairo_region_t* region, GtkNativeChild::Pixels box) {
  cairo_rectangle_int_t all{0, 0, box.width, box.height};
  return cairo_region_contains_rectangle(region, &all) == CAIRO_REGION_OVERLAP_IN;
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
  // A child that cuts the window covers every pixel its edges touch: the
  // window shows its outline's antialiased pixels, and along a straight
  // edge those are the child's (a row of the island's black would show
  // there as a dark line). Others sit on the nearest whole pixels.
  Pixels at, widget;  // the widget in the clipper
  if (cutsWindow_) {
    at = touched(visible);
    const Pixels frame = touched(p.frame);
    widget = {frame.x - at.x, frame.y - at.y, frame.width, frame.height};
  } else {
    at = {int(std::lround(visible.x)), int(std::lround(visible.y)), int(std::lround(visible.width)), int(std::lround(visible.height))};
    widget = {int(std::lround(p.frame.x - visible.x)), int(std::lround(p.frame.y - visible.y)), int(std::lround(p.frame.width)),
              int(std::lround(p.frame.height))};
  }
  gtk_fixed_move(GTK_FIXED(layer_), clipper_.get(), at.x, at.y);
  gtk_widget_set_size_request(clipper_.get(), at.width, at.height);
  gtk_layout_move(GTK_LAYOUT(clipper_.get()), widget_.get(), widget.x, widget.y);
  gtk_widget_set_size_request(widget_.get(), widget.width, widget.height);
  gtk_widget_set_opacity(clipper_.get(), std::clamp(p.opacity, 0.0, 1.0));
  visible_ = visible;
  at_ = at;
  widgetAt_ = widget;
  // Faded below half a colour step the child changes no pixel: it stays in
  // the window but hidden (unmapped), so a page in it keeps its scripts,
  // sockets and handlers yet knows it is hidden and stops drawing. Hidden,
  // not cut from its parent's mapping: the clipper maps every shown child.
  gtk_widget_set_visible(widget_.get(), p.opacity * 255 >= 0.5);
  gtk_widget_show(clipper_.get());
  curveCut_.reset();
  applyShape();
  if (keysFollowInput_) gtk_widget_set_sensitive(widget_.get(), p.allowsInput && p.opacity > 0);
}

gboolean GtkNativeChild::drawCut(GtkWidget* clipper, cairo_t* cr, GtkNativeChild* self) {
  const cairo_region_t* kept = self->curveCut();
  if (!kept) return FALSE;
  // GTK restores the context after each handler: the clipper draws itself
  // and its child here, inside the cut, instead of in its own handler.
  cairo_save(cr);
  gdk_cairo_region(cr, kept);
  cairo_clip(cr);
  GTK_WIDGET_GET_CLASS(clipper)->draw(clipper, cr);
  cairo_restore(cr);
  return TRUE;
}

void GtkNativeChild::realized() {
  // Another program's window embedded in the child is cut by the X server
  // alone: the clipper that cuts it must be a window of the server's own.
  // (Anything the host drew above it would be hidden by the embedded
  // window anyway.)
  if (embedsWindow_) gdk_window_ensure_native(gtk_widget_get_window(clipper_.get()));
  applyShape();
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
  const cairo_region_t* curve = faded ? nullptr : curveCut();
  if (faded || shape_ || curve) {
    cairo_region_t* r = cairo_region_create();
    if (!faded) {
      cairo_rectangle_int_t all{0, 0, at_.width, at_.height};
      cairo_region_union_rectangle(r, &all);
      if (shape_) {
        // The widget sits in the clipper at its offset from what shows.
        cairo_region_t* drawn = cairo_region_copy(shape_);
        cairo_region_translate(drawn, widgetAt_.x, widgetAt_.y);
        cairo_region_intersect(r, drawn);
        cairo_region_destroy(drawn);
      }
      if (curve) cairo_region_intersect(r, curve);
    }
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

const cairo_region_t* GtkNativeChild::curveCut() {
  if (!cutsWindow_ || !placement_.clipPath) return nullptr;
  if (curveCut_) return curveCut_->get();
  // Under a compositor the pixels the outline's curve passes through are
  // left to the window below, whose own drawing gives them the outline's
  // antialiased edge: a child of the X server's own (an embedded video) is
  // never blended with it. A pixel stays the child's when the outline
  // takes little more of it than the child's straight edges do. Without a
  // compositor the window is cut to whole pixels, and the child covers them.
  if (!gdk_screen_is_composited(gtk_widget_get_screen(layer_))) {
    curveCut_.emplace(nullptr);
    return nullptr;
  }
  const Pixels box = at_;
  const Coverage outline(box, [&](cairo_t* cr) { placement_.clipPath->apply(cr); }, true);
  const Coverage edges(box, [&](cairo_t* cr) { cairo_rectangle(cr, visible_.x, visible_.y, visible_.width, visible_.height); }, true);
  // Where the curve leaves the edge it takes next to nothing of many pixels
  // in a row: those stay the child's, or they would show as a short line
  // of the island's black along the edge.
  constexpr int kLittle = 24;  // of 255
  cairo_region_t* kept = regionWhere(box, [&](int x, int y) {
    const int e = edges.row(y)[x];
    return e > 0 && outline.row(y)[x] + kLittle >= e;
  });
  if (whole(kept, box)) {
    cairo_region_destroy(kept);
    kept = nullptr;
  }
  curveCut_.emplace(kept);
  return kept;
}

std::pair<int, int> GtkNativeChild::layerOrigin() const {
  int x = 0, y = 0;
  if (GtkWidget* top = gtk_widget_get_toplevel(layer_)) gtk_widget_translate_coordinates(layer_, top, 0, 0, &x, &y);
  return {x, y};
}

void GtkNativeChild::cutWindow() {
  // GDK shapes only windows of the X server's own, and one of those inside
  // the window would hide whatever is drawn above it: the whole window is
  // cut instead, while this child shows a round outline.
  GtkWidget* top = gtk_widget_get_toplevel(layer_);
  GdkWindow* window = top ? gtk_widget_get_window(top) : nullptr;
  if (!window) return;
  // A faded child (a hidden page's speck at opacity 0.001) cuts nothing.
  const bool shows = placement_.visible && placement_.opacity > 0.01 && placement_.clipPath;
  cairo_region_t* shape = nullptr;
  if (shows) {
    // Under a compositor every pixel the outline touches shows, blended by
    // its coverage as the island's own outline is; without one, the pixels
    // whose centre lies inside.
    const bool composited = gdk_screen_is_composited(gtk_widget_get_screen(top));
    const Coverage outline(at_, [&](cairo_t* cr) { placement_.clipPath->apply(cr); }, composited);
    shape = regionWhere(at_, [&](int x, int y) { return outline.row(y)[x] > 0; });
    // An outline that cuts nothing off needs no cut.
    if (cairo_region_is_empty(shape) || whole(shape, at_)) {
      cairo_region_destroy(shape);
      shape = nullptr;
    }
  }
  if (shape) {
    cutAt_ = layerOrigin();
    cairo_region_translate(shape, cutAt_.first + at_.x, cutAt_.second + at_.y);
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
