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
  return TRUE;
}

}  // namespace brim::ui
