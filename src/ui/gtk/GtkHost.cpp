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
  gtk_widget_set_can_focus(area_, TRUE);
  gtk_widget_add_events(area_, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_LEAVE_NOTIFY_MASK |
                                   GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK);
  gtk_widget_set_has_tooltip(area_, TRUE);
  gtk_container_add(GTK_CONTAINER(overlay_), area_);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), natives_);
  gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay_), natives_, TRUE);
  gtk_container_add(GTK_CONTAINER(window_), overlay_);

  // Signal handlers hold a raw `this`: they are disconnected when the window
  // is destroyed in the destructor, before this object goes away.
  g_signal_connect(area_, "draw", G_CALLBACK(onDraw), this);
  g_signal_connect(area_, "motion-notify-event", G_CALLBACK(onMotion), this);
  g_signal_connect(area_, "button-press-event", G_CALLBACK(onButton), this);
  g_signal_connect(area_, "button-release-event", G_CALLBACK(onButton), this);
  g_signal_connect(area_, "leave-notify-event", G_CALLBACK(onLeave), this);
  g_signal_connect(area_, "scroll-event", G_CALLBACK(onScroll), this);
  g_signal_connect(area_, "query-tooltip", G_CALLBACK(onTooltip), this);

  host_.setSize(size);
  host_.onNeedsFrame = [this] { wantFrame(); };  // the host is a member: it never outlives this
}

GtkHost::~GtkHost() {
  host_.onNeedsFrame = nullptr;
  if (tickId_) gtk_widget_remove_tick_callback(area_, tickId_);
  g_signal_handlers_disconnect_by_data(area_, this);
  gtk_widget_destroy(window_);
  g_object_unref(window_);
}

void GtkHost::show() { gtk_widget_show_all(window_); }

void GtkHost::resize(Size size) {
  gtk_window_resize(GTK_WINDOW(window_), int(std::ceil(size.width)), int(std::ceil(size.height)));
  host_.setSize(size);
}

void GtkHost::wantFrame() {
  gtk_widget_queue_draw(area_);
}

void GtkHost::schedule() {
  timelineTimer_.cancel();
  if (host_.needsFrame()) {
    if (!tickId_) tickId_ = gtk_widget_add_tick_callback(area_, onTick, this, nullptr);
    return;
  }
  if (tickId_) {
    gtk_widget_remove_tick_callback(area_, tickId_);
    tickId_ = 0;
  }
  if (auto due = host_.nextFrameTime()) {
    // A timeline's next tick: a single timer, then the frame clock again.
    double delay = std::max(0.0, *due - host_.now());
    timelineTimer_ = MainQueue::main().after(Seconds(delay), [this] { wantFrame(); });  // owned by this: cancelled with it
  }
}

gboolean GtkHost::onTick(GtkWidget*, GdkFrameClock*, gpointer self) {
  auto* h = static_cast<GtkHost*>(self);
  if (h->host_.needsFrame()) {
    gtk_widget_queue_draw(h->area_);
    return G_SOURCE_CONTINUE;
  }
  h->tickId_ = 0;
  h->schedule();
  return G_SOURCE_REMOVE;
}

gboolean GtkHost::onDraw(GtkWidget* widget, cairo_t* cr, gpointer self) {
  auto* h = static_cast<GtkHost*>(self);
  int w = gtk_widget_get_allocated_width(widget), hgt = gtk_widget_get_allocated_height(widget);
  double scale = gtk_widget_get_scale_factor(widget);
  Size size{double(w), double(hgt)};
  h->host_.setSize(size);
  h->host_.update();
  // Drawn into our own image surface (groups, blurs and shadows need one),
  // then copied over the transparent window.
  if (!h->frame_ || h->frame_->width() != int(std::ceil(w * scale)) || h->frame_->height() != int(std::ceil(hgt * scale)))
    h->frame_ = std::make_unique<Bitmap>(size, scale);
  renderInto(*h->frame_, [&](Painter& p) { h->host_.draw(p); });
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_scale(cr, 1 / scale, 1 / scale);
  cairo_set_source_surface(cr, h->frame_->surface(), 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  ++h->frames_;
  h->schedule();
  return TRUE;
}

gboolean GtkHost::onMotion(GtkWidget*, GdkEventMotion* e, gpointer self) {
  static_cast<GtkHost*>(self)->host_.pointerMoved({e->x, e->y});
  return TRUE;
}

gboolean GtkHost::onButton(GtkWidget*, GdkEventButton* e, gpointer self) {
  auto* h = static_cast<GtkHost*>(self);
  if (e->button != 1) return FALSE;
  if (e->type == GDK_BUTTON_PRESS) h->host_.pointerPressed({e->x, e->y});
  if (e->type == GDK_BUTTON_RELEASE) h->host_.pointerReleased({e->x, e->y});
  return TRUE;
}

gboolean GtkHost::onLeave(GtkWidget*, GdkEventCrossing*, gpointer self) {
  static_cast<GtkHost*>(self)->host_.pointerLeft();
  return FALSE;
}

gboolean GtkHost::onScroll(GtkWidget*, GdkEventScroll* e, gpointer self) {
  double dx = 0, dy = 0;
  if (e->direction == GDK_SCROLL_SMOOTH) gdk_event_get_scroll_deltas(reinterpret_cast<GdkEvent*>(e), &dx, &dy);
  else dy = e->direction == GDK_SCROLL_UP ? -1 : e->direction == GDK_SCROLL_DOWN ? 1 : 0;
  constexpr double kLine = 20;  // points per wheel notch
  static_cast<GtkHost*>(self)->host_.scrolled({e->x, e->y}, dy * kLine);
  return TRUE;
}

gboolean GtkHost::onTooltip(GtkWidget*, gint, gint, gboolean, GtkTooltip* tip, gpointer self) {
  auto text = static_cast<GtkHost*>(self)->host_.tooltip();
  if (!text) return FALSE;
  gtk_tooltip_set_text(tip, text->c_str());
  return TRUE;
}

GtkNativeChild::GtkNativeChild(GtkHost& host, GtkWidget* widget) : widget_(widget), layer_(host.nativeLayer()) {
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
  if (GdkWindow* w = gtk_widget_get_window(clipper_)) {
    if (p.allowsInput) {
      gdk_window_input_shape_combine_region(w, nullptr, 0, 0);
    } else {
      cairo_region_t* none = cairo_region_create();
      gdk_window_input_shape_combine_region(w, none, 0, 0);
      cairo_region_destroy(none);
    }
  }
  gtk_widget_set_sensitive(widget_, p.allowsInput);
}

}  // namespace brim::ui
