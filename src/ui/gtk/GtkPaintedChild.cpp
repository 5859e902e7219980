#include "ui/gtk/GtkPaintedChild.h"

#include "ui/gtk/GtkHost.h"
#include "ui/gtk/GtkViewDriver.h"

namespace brim::ui {

GtkPaintedChild::GtkPaintedChild(GtkWidget* layer, ViewHost::Root root,
                                 std::function<std::vector<Subscription>(ViewHost&)> observe)
    : host_(std::move(root)), area_(sunk(gtk_drawing_area_new())) {
  driver_ = std::make_unique<GtkViewDriver>(host_, area_.get());
  driver_->setDrawsOver(true);
  driver_->connectPointer();
  // Disconnected in the destructor, so the raw `this` never outlives us.
  draw_ = SignalConnection(area_.get(), "draw", G_CALLBACK(onDraw), this);
  child_ = std::make_unique<GtkNativeChild>(layer, area_.get());
  // A frame put straight on the window comes without a draw.
  driver_->onFramePut = [this] { shapeToDrawing(); };
  if (observe) sinks_ = observe(host_);
}

GtkPaintedChild::~GtkPaintedChild() {
  sinks_.clear();
  draw_.disconnect();
  child_.reset();
  driver_.reset();
}

void GtkPaintedChild::place(const NativePlacement& placement) {
  host_.setSize(placement.frame.size());
  child_->place(placement);
}

gboolean GtkPaintedChild::onDraw(GtkWidget* widget, cairo_t* cr, gpointer self) {
  auto* c = static_cast<GtkPaintedChild*>(self);
  c->driver_->draw(cr, {double(gtk_widget_get_allocated_width(widget)), double(gtk_widget_get_allocated_height(widget))});
  c->shapeToDrawing();
  return TRUE;
}

void GtkPaintedChild::shapeToDrawing() {
  const Bitmap* frame = driver_->lastFrame();
  if (!frame) return;
  // The drawn pixels, in the widget's own (unscaled) pixels: those at least
  // half opaque belong to the piece.
  const int w = gtk_widget_get_allocated_width(area_.get()), h = gtk_widget_get_allocated_height(area_.get());
  if (w <= 0 || h <= 0) return;
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
  cairo_t* cr = cairo_create(mask);
  cairo_scale(cr, 1 / frame->scale(), 1 / frame->scale());
  cairo_set_source_surface(cr, frame->surface(), 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_region_t* drawn = gdk_cairo_region_create_from_surface(mask);
  cairo_surface_destroy(mask);
  child_->setShape(drawn);
  cairo_region_destroy(drawn);
}

}  // namespace brim::ui
