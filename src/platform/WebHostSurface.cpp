/*
 * Relays between a GTK drawing area and a host process that renders a page. connect() opens the
 * socket and builds the WebHostFrames behind it; each new frame queues a redraw, and onDraw paints
 * what take() hands over. The other way, GTK's signals become size, visibility, pointer and key
 * messages. The widget and the connection come and go separately, so each handler checks frames_
 * before using it, and connect() tells a new host the current state afresh.
 */
#include "platform/WebHostSurface.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

namespace brim {

namespace fwire = framewire;

namespace {

// Super and Meta both become kMeta, and other state bits, such as Caps Lock, are dropped:
// Ctrl+Shift+A with Caps Lock on gives kControl | kShift.
std::uint32_t modifiersOf(guint state) {
  std::uint32_t m = 0;
  if (state & GDK_SHIFT_MASK) m |= framewire::kShift;
  if (state & GDK_CONTROL_MASK) m |= framewire::kControl;
  if (state & GDK_MOD1_MASK) m |= framewire::kAlt;
  if (state & (GDK_SUPER_MASK | GDK_META_MASK)) m |= framewire::kMeta;
  return m;
}

// GDK's state is from just before the event: pressing the left button alone gives 0 here, and
// releasing it gives 1. The button that changed travels separately, as e->button.
std::uint32_t buttonsHeld(guint state) {
  return ((state & GDK_BUTTON1_MASK) ? 1u : 0u) | ((state & GDK_BUTTON2_MASK) ? 2u : 0u) |
         ((state & GDK_BUTTON3_MASK) ? 4u : 0u);
}

}  // namespace

// A GTK container can hold its own reference to the area, so the widget may outlive this object
// and would then signal into freed memory.
WebHostSurface::~WebHostSurface() {
  // The handlers' data is us: they go first.
  draw_.disconnect();
  press_.disconnect();
  release_.disconnect();
  motion_.disconnect();
  scroll_.disconnect();
  keyPress_.disconnect();
  keyRelease_.disconnect();
  leave_.disconnect();
  allocate_.disconnect();
  map_.disconnect();
  unmap_.disconnect();
}

GtkWidget* WebHostSurface::widget() {
  if (area_) return area_.get();
  area_ = sunk(gtk_drawing_area_new());
  GtkWidget* a = area_.get();
  gtk_widget_add_events(a, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK | GDK_SCROLL_MASK |
                               GDK_SMOOTH_SCROLL_MASK | GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK | GDK_LEAVE_NOTIFY_MASK);
  // A drawing area takes no focus by default; without this the grab in onButton does nothing and
  // no keys arrive.
  gtk_widget_set_can_focus(a, TRUE);
  // The widget is ours and goes with us (its handlers too).
  draw_ = SignalConnection(a, "draw", G_CALLBACK(&WebHostSurface::onDraw), this);
  press_ = SignalConnection(a, "button-press-event", G_CALLBACK(&WebHostSurface::onButton), this);
  release_ = SignalConnection(a, "button-release-event", G_CALLBACK(&WebHostSurface::onButton), this);
  motion_ = SignalConnection(a, "motion-notify-event", G_CALLBACK(&WebHostSurface::onMotion), this);
  scroll_ = SignalConnection(a, "scroll-event", G_CALLBACK(&WebHostSurface::onScroll), this);
  keyPress_ = SignalConnection(a, "key-press-event", G_CALLBACK(&WebHostSurface::onKey), this);
  keyRelease_ = SignalConnection(a, "key-release-event", G_CALLBACK(&WebHostSurface::onKey), this);
  leave_ = SignalConnection(a, "leave-notify-event", G_CALLBACK(&WebHostSurface::onLeave), this);
  // GTK's own size-allocate handler runs first, so tellSize() already reads the new allocation.
  allocate_ = SignalConnection(a, "size-allocate", G_CALLBACK(+[](GtkWidget*, GdkRectangle*, WebHostSurface* self) {
                                 self->tellSize();
                               }),
                               this);
  auto visibility = G_CALLBACK(+[](GtkWidget*, WebHostSurface* self) { self->tellVisible(); });
  map_ = SignalConnection(a, "map", visibility, this, G_CONNECT_AFTER);
  unmap_ = SignalConnection(a, "unmap", visibility, this, G_CONNECT_AFTER);
  return a;
}

// Works before widget() too: the two tell calls then send nothing, and the size-allocate and map
// handlers report once the area exists.
int WebHostSurface::connect() {
  disconnect();
  int sv[2];
  // SOCK_SEQPACKET keeps message boundaries, and SOCK_CLOEXEC keeps either end from leaking into
  // other programs we start.
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) return -1;
  frames_ = std::make_unique<WebHostFrames>(sv[0]);
  // The frames are ours and go with us.
  frames_->onFrame = [this] {
    if (area_) gtk_widget_queue_draw(area_.get());
  };
  // The handler may end in disconnect(), which destroys frames_, so the call comes last and runs
  // from a copy.
  frames_->onFailure = [this](const std::string& why) {
    if (auto f = onFailure) f(why);
  };
  // Forgets what the last host was told; otherwise tellSize() would see an unchanged size and
  // leave the new host without one.
  width_ = height_ = 0;
  tellSize();
  tellVisible();
  return sv[1];
}

void WebHostSurface::disconnect() { frames_.reset(); }

// Sizes are in GTK's logical pixels, not the screen's. Repeats are dropped: two allocations of
// 640x360 send one message.
void WebHostSurface::tellSize() {
  if (!frames_ || !area_) return;
  const int w = gtk_widget_get_allocated_width(area_.get()), h = gtk_widget_get_allocated_height(area_.get());
  if (w < 1 || h < 1 || (w == width_ && h == height_)) return;
  width_ = w;
  height_ = h;
  frames_->sendSize(w, h);
}

void WebHostSurface::tellVisible() {
  const bool mapped = area_ && gtk_widget_get_mapped(area_.get());
  // Never reset, so a host connected while the widget is hidden again is told so at once.
  shownOnce_ = shownOnce_ || mapped;
  // Until the widget first shows, the page runs as a seen one (as a page
  // in a window of the host's own does); then, hidden, it stops drawing,
  // and a video in it stops costing.
  if (frames_ && shownOnce_) frames_->sendVisible(mapped);
}

gboolean WebHostSurface::onDraw(GtkWidget* widget, cairo_t* cr, WebHostSurface* self) {
  cairo_surface_t* image = self->frames_ ? self->frames_->take() : nullptr;
  const double w = gtk_widget_get_allocated_width(widget), h = gtk_widget_get_allocated_height(widget);
  if (!image) {
    // Before the page's first frame, the video's black.
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    return TRUE;
  }
  ++self->drawn_;
  self->countForMeasure();
  // With an area of 800x450 and a frame of 1600x900 the scale is 0.5, which on a screen of scale 2
  // maps pixel to pixel.
  const int iw = cairo_image_surface_get_width(image), ih = cairo_image_surface_get_height(image);
  cairo_save(cr);
  // Drawn at the size we asked for, the frame is at the screen's own
  // pixels; while the host catches up with a resize it is stretched.
  cairo_scale(cr, w / iw, h / ih);
  cairo_set_source_surface(cr, image, 0, 0);
  // The filter belongs to the current source pattern, so it has to follow the call that sets the
  // source.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_restore(cr);
  return TRUE;
}

void WebHostSurface::countForMeasure() {
  // BRIMLET_CAST_MEASURE: the frames painted per second, told every ten
  // seconds or so, for the cast's measuring script.
  static const bool measuring = std::getenv("BRIMLET_CAST_MEASURE") != nullptr;
  if (!measuring) return;
  const double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  // Zero means no period has begun. The period closes only on a painted frame, so it may run past
  // ten seconds: 300 frames over 10 s print 30.0.
  if (rateSince_ == 0) rateSince_ = now;
  ++rateFrames_;
  if (now - rateSince_ < 10) return;
  std::fprintf(stderr, "brimlet: cast frames: %.1f painted/s over %.0f s, %llu skipped in all\n", rateFrames_ / (now - rateSince_),
               now - rateSince_, static_cast<unsigned long long>(frames_ ? frames_->framesSkipped() : 0));
  rateSince_ = now;
  rateFrames_ = 0;
}

gboolean WebHostSurface::onButton(GtkWidget* widget, GdkEventButton* e, WebHostSurface* self) {
  if (!self->frames_) return TRUE;
  // A double click is the page's to count from the presses.
  if (e->type != GDK_BUTTON_PRESS && e->type != GDK_BUTTON_RELEASE) return TRUE;
  const bool press = e->type == GDK_BUTTON_PRESS;
  if (press && !gtk_widget_has_focus(widget)) gtk_widget_grab_focus(widget);
  self->frames_->sendPointer(press ? fwire::PointerEvent::press : fwire::PointerEvent::release, e->x, e->y, e->button,
                             buttonsHeld(e->state), modifiersOf(e->state));
  return TRUE;
}

gboolean WebHostSurface::onMotion(GtkWidget*, GdkEventMotion* e, WebHostSurface* self) {
  if (self->frames_)
    self->frames_->sendPointer(fwire::PointerEvent::motion, e->x, e->y, 0, buttonsHeld(e->state), modifiersOf(e->state));
  return TRUE;
}

gboolean WebHostSurface::onScroll(GtkWidget*, GdkEventScroll* e, WebHostSurface* self) {
  if (!self->frames_) return TRUE;
  double dx = 0, dy = 0;
  switch (e->direction) {
    case GDK_SCROLL_UP: dy = -1; break;
    case GDK_SCROLL_DOWN: dy = 1; break;
    case GDK_SCROLL_LEFT: dx = -1; break;
    case GDK_SCROLL_RIGHT: dx = 1; break;
    // Smooth events carry fractional deltas, in the same sense as the unit steps above: down and
    // right are positive.
    case GDK_SCROLL_SMOOTH: gdk_event_get_scroll_deltas(reinterpret_cast<GdkEvent*>(e), &dx, &dy); break;
  }
  self->frames_->sendPointer(fwire::PointerEvent::wheel, e->x, e->y, 0, buttonsHeld(e->state), modifiersOf(e->state), dx, dy);
  return TRUE;
}

gboolean WebHostSurface::onKey(GtkWidget*, GdkEventKey* e, WebHostSurface* self) {
  // With no host the key goes on to the widgets above; with one, it stops here, Tab included.
  if (!self->frames_) return FALSE;
  // g_unichar_to_utf8 writes at most six bytes and no terminator, so the zeroed array ends the
  // string.
  char text[8] = {};
  const gunichar c = gdk_keyval_to_unicode(e->keyval);
  // Text only for what types something: not for Return, Tab or a shortcut.
  if (c >= 0x20 && c != 0x7f && !(e->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK))) g_unichar_to_utf8(c, text);
  self->frames_->sendKey(e->type == GDK_KEY_PRESS, e->keyval, modifiersOf(e->state), text);
  return TRUE;
}

gboolean WebHostSurface::onLeave(GtkWidget*, GdkEventCrossing* e, WebHostSurface* self) {
  if (self->frames_) self->frames_->sendPointer(fwire::PointerEvent::leave, e->x, e->y, 0, buttonsHeld(e->state), modifiersOf(e->state));
  return FALSE;
}

}  // namespace brim
