#include "ui/gtk/GtkViewDriver.h"

#include "ui/OffscreenHost.h"
#include "ui/Painter.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace brim::ui {

GtkViewDriver::GtkViewDriver(ViewHost& host, GtkWidget* widget, std::function<void()> redraw)
    : host_(host), widget_(retained(widget)), redraw_(std::move(redraw)) {
  if (!redraw_) redraw_ = [w = widget_.get()] { gtk_widget_queue_draw(w); };
  // The alarm is owned (and disarmed) by this driver, whose `this` it holds.
  alarm_ = MainQueue::main().alarm([this] { onAlarm(); });
  host_.onNeedsFrame = [this] {  // cleared in the destructor
    changePending_ = true;
    schedule();
  };
  host_.onContextMenu = [this](const std::vector<MenuItem>& items, Point) { showMenu(items); };
  host_.onFileDrag = [this](const FileDrag& drag, Point at) { beginFileDrag(drag, at); };
  // Multiple clicks follow the desktop's setting.
  gint doubleClickMs = 0;
  g_object_get(gtk_widget_get_settings(widget_.get()), "gtk-double-click-time", &doubleClickMs, nullptr);
  if (doubleClickMs > 0) host_.setDoubleClickInterval(doubleClickMs / 1000.0);
}

namespace {
// Points² of unchanged pixels worth sending to spare a request.
constexpr double kPutSlack = 32 * 32;

void runItem(GtkMenuItem*, gpointer data) {
  auto* action = static_cast<std::function<void()>*>(data);
  if (*action) (*action)();
}
void freeAction(gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); }
}  // namespace

void GtkViewDriver::closeMenu() {
  // The items' handlers go first, while the items still exist.
  menuItems_.clear();
  if (menu_) gtk_widget_destroy(menu_);
  menu_ = nullptr;
}

void GtkViewDriver::showMenu(const std::vector<MenuItem>& items) {
  closeMenu();
  menu_ = gtk_menu_new();
  for (const MenuItem& item : items) {
    // An entry without a title is a line between entries.
    if (item.title.empty()) {
      gtk_menu_shell_append(GTK_MENU_SHELL(menu_), gtk_separator_menu_item_new());
      continue;
    }
    GtkWidget* w = gtk_menu_item_new_with_label(item.title.c_str());
    gtk_widget_set_sensitive(w, item.enabled);
    // Each item's handler owns a copy of its action, freed when it goes.
    menuItems_.emplace_back(w, "activate", G_CALLBACK(runItem), new std::function<void()>(item.action), freeAction);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), w);
  }
  gtk_widget_show_all(menu_);
  gtk_menu_attach_to_widget(GTK_MENU(menu_), widget_.get(), nullptr);
  gtk_menu_popup_at_pointer(GTK_MENU(menu_), nullptr);
}

GtkViewDriver::~GtkViewDriver() {
  host_.onNeedsFrame = nullptr;
  host_.onContextMenu = nullptr;
  host_.onFileDrag = nullptr;
  drags_.clear();
  closeMenu();
  releasePut();
  pointer_.clear();
}

void GtkViewDriver::connectPointer() {
  gtk_widget_add_events(widget_.get(), GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_LEAVE_NOTIFY_MASK |
                                     GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK);
  gtk_widget_set_has_tooltip(widget_.get(), TRUE);
  // Signal handlers hold a raw `this`: the destructor disconnects them.
  pointer_.emplace_back(widget_.get(), "motion-notify-event", G_CALLBACK(onMotion), this);
  pointer_.emplace_back(widget_.get(), "button-press-event", G_CALLBACK(onButton), this);
  pointer_.emplace_back(widget_.get(), "button-release-event", G_CALLBACK(onButton), this);
  pointer_.emplace_back(widget_.get(), "leave-notify-event", G_CALLBACK(onLeave), this);
  pointer_.emplace_back(widget_.get(), "scroll-event", G_CALLBACK(onScroll), this);
  pointer_.emplace_back(widget_.get(), "query-tooltip", G_CALLBACK(onTooltip), this);
}

namespace {
enum DragTarget : guint { kURIList, kCopiedFiles };
constexpr const char* kCopiedFilesTarget = "x-special/gnome-copied-files";
// How far ahead a still animation is looked at before the clock wakes to
// look again.
constexpr double kLookAhead = 0.25;
}  // namespace

void GtkViewDriver::connectFileDrops(bool takeDrops) {
  if (takeDrops) {
    GtkTargetEntry uris{const_cast<gchar*>("text/uri-list"), 0, kURIList};
    gtk_drag_dest_set(widget_.get(), GTK_DEST_DEFAULT_ALL, &uris, 1, GDK_ACTION_COPY);
    drags_.emplace_back(widget_.get(), "drag-data-received", G_CALLBACK(onDragReceived), this);
  }
  // Signal handlers hold a raw `this`: the destructor disconnects them.
  drags_.emplace_back(widget_.get(), "drag-motion", G_CALLBACK(onDragMotion), this);
  drags_.emplace_back(widget_.get(), "drag-leave", G_CALLBACK(onDragLeave), this);
}

void GtkViewDriver::beginFileDrag(const FileDrag& drag, Point at) {
  if (!sourceConnected_) {
    // The source's signals, once (the destructor disconnects them).
    sourceConnected_ = true;
    drags_.emplace_back(widget_.get(), "drag-data-get", G_CALLBACK(onDragDataGet), this);
    drags_.emplace_back(widget_.get(), "drag-end", G_CALLBACK(onDragEnd), this);
    drags_.emplace_back(widget_.get(), "drag-failed", G_CALLBACK(onDragFailed), this);
  }
  dragURIs_ = drag.uris;
  dragFailed_ = false;
  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add(targets, gdk_atom_intern_static_string("text/uri-list"), 0, kURIList);
  gtk_target_list_add(targets, gdk_atom_intern_static_string(kCopiedFilesTarget), 0, kCopiedFiles);
  GdkEvent* event = gtk_get_current_event();
  GdkDragContext* ctx =
      gtk_drag_begin_with_coordinates(widget_.get(), targets, GDK_ACTION_COPY, 1, event, int(at.x), int(at.y));
  if (event) gdk_event_free(event);
  gtk_target_list_unref(targets);
  if (!ctx) {
    dragURIs_.clear();
    host_.endFileDrag(false);
    return;
  }
  // The picture at the widget's scale, its middle under the pointer.
  const double scale = gtk_widget_get_scale_factor(widget_.get());
  ViewHost measure([image = drag.image](BuildContext&) { return image; });
  measure.setSize({2000, 2000});
  measure.update();
  const Size size = measure.root() ? measure.root()->frame().size() : Size{};
  if (size.width >= 1 && size.height >= 1 && size.width < 2000 && size.height < 2000) {
    dragIcon_ = std::make_unique<Bitmap>(renderView(drag.image, size, scale));
    cairo_surface_t* surface = dragIcon_->surface();
    cairo_surface_set_device_scale(surface, scale, scale);
    cairo_region_t* shape = gdk_cairo_region_create_from_surface(surface);
    cairo_surface_set_device_offset(surface, -size.width / 2 * scale, -size.height / 2 * scale);
    gtk_drag_set_icon_surface(ctx, surface);
    // Without a compositor GTK paints the card's see-through corners with
    // the theme's background: its icon window is cut to the card instead.
    if (!gdk_screen_is_composited(gtk_widget_get_screen(widget_.get()))) {
      GList* windows = gtk_window_list_toplevels();
      for (GList* w = windows; w; w = w->next)
        if (GTK_IS_WINDOW(w->data) && gtk_window_get_window_type(GTK_WINDOW(w->data)) == GTK_WINDOW_POPUP &&
            gtk_window_get_type_hint(GTK_WINDOW(w->data)) == GDK_WINDOW_TYPE_HINT_DND)
          gtk_widget_shape_combine_region(GTK_WIDGET(w->data), shape);
      g_list_free(windows);
    }
    cairo_region_destroy(shape);
  }
}

void GtkViewDriver::onDragDataGet(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint info, guint, gpointer self) {
  auto* d = static_cast<GtkViewDriver*>(self);
  if (d->dragURIs_.empty()) return;
  if (info == kCopiedFiles) {
    std::string list = "copy";
    for (const auto& u : d->dragURIs_) list += "\n" + u;
    gtk_selection_data_set(data, gdk_atom_intern_static_string(kCopiedFilesTarget), 8,
                           reinterpret_cast<const guchar*>(list.data()), int(list.size()));
    return;
  }
  std::vector<gchar*> uris;
  for (auto& u : d->dragURIs_) uris.push_back(const_cast<gchar*>(u.c_str()));
  uris.push_back(nullptr);
  gtk_selection_data_set_uris(data, uris.data());
}

void GtkViewDriver::onDragEnd(GtkWidget*, GdkDragContext* ctx, gpointer self) {
  auto* d = static_cast<GtkViewDriver*>(self);
  // Taken only when the destination said so at the drop: X11 destinations
  // ask for the data while the drag still moves, so asking proves nothing.
  // X11 reports success for a drop on a window that speaks no drag
  // protocol (the desktop): only a drop GTK did not call failed counts.
  const bool delivered = !d->dragFailed_ && gdk_drag_drop_succeeded(ctx);
  d->dragURIs_.clear();
  d->dragIcon_.reset();
  d->host_.endFileDrag(delivered);
}

gboolean GtkViewDriver::onDragFailed(GtkWidget*, GdkDragContext*, GtkDragResult, gpointer self) {
  static_cast<GtkViewDriver*>(self)->dragFailed_ = true;
  return FALSE;  // GTK's own ending (the picture flying back) stays
}

gboolean GtkViewDriver::onDragMotion(GtkWidget* w, GdkDragContext* ctx, gint x, gint y, guint, gpointer self) {
  if (gtk_drag_get_source_widget(ctx) == w) return FALSE;
  static_cast<GtkViewDriver*>(self)->host_.fileDragMoved({double(x), double(y)});
  return FALSE;  // the destination's own handling answers the drag
}

void GtkViewDriver::onDragLeave(GtkWidget*, GdkDragContext*, guint, gpointer self) {
  static_cast<GtkViewDriver*>(self)->host_.fileDragLeft();
}

void GtkViewDriver::onDragReceived(GtkWidget* w, GdkDragContext* ctx, gint x, gint y, GtkSelectionData* data, guint,
                                   guint time, gpointer self) {
  std::vector<std::string> uris;
  if (gtk_drag_get_source_widget(ctx) != w)
    if (GStrvPtr list{gtk_selection_data_get_uris(data)})
      for (gchar** u = list.get(); *u; ++u)
        if (g_str_has_prefix(*u, "file://")) uris.push_back(*u);
  const bool taken = !uris.empty() && static_cast<GtkViewDriver*>(self)->host_.fileDropped(uris, {double(x), double(y)});
  gtk_drag_finish(ctx, taken, FALSE, time);
}

void GtkViewDriver::stopFrameSyncWithoutManager() {
  if (syncChecked_) return;
  GtkWidget* top = gtk_widget_get_toplevel(widget_.get());
  GdkWindow* window = top ? gtk_widget_get_window(top) : nullptr;
  if (!window || !GDK_IS_X11_WINDOW(window)) return;
  syncChecked_ = true;
  // GDK asks the X server after every frame whether a manager answers frame
  // synchronisation; with none it asks again each time.
  const char* manager = gdk_x11_screen_get_window_manager_name(gdk_window_get_screen(window));
  if (!manager || std::strcmp(manager, "unknown") == 0) gdk_x11_window_set_frame_sync_enabled(window, FALSE);
}

void GtkViewDriver::draw(cairo_t* cr, Size size) {
  stopFrameSyncWithoutManager();
  double scale = gtk_widget_get_scale_factor(widget_.get());
  host_.setScale(scale);
  host_.setSize(size);
  host_.update();
  if (onFrameLaidOut) onFrameLaidOut();
  // Drawn into our own image surface (groups, blurs and shadows need one),
  // kept between frames: only the damage is drawn again.
  int w = int(std::ceil(size.width * scale - 1e-6)), h = int(std::ceil(size.height * scale - 1e-6));
  if (!frame_ || frame_->width() != std::max(1, w) || frame_->height() != std::max(1, h)) {
    frame_ = std::make_unique<Bitmap>(size, scale);
    host_.damageAll();
  }
  // Damage beyond what GTK asked us to draw now gets a draw of its own.
  GdkRectangle asked;
  const bool clipped = gdk_cairo_get_clip_rectangle(cr, &asked);
  bool beyond = false;
  for (const Rect& r : host_.damage())
    beyond = beyond || !clipped || r.x < asked.x || r.y < asked.y || r.maxX() > asked.x + asked.width || r.maxY() > asked.y + asked.height;
  paint(beyond);
  cairo_save(cr);
  cairo_set_operator(cr, over_ ? CAIRO_OPERATOR_OVER : CAIRO_OPERATOR_SOURCE);
  cairo_scale(cr, 1 / scale, 1 / scale);
  cairo_set_source_surface(cr, frame_->surface(), 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  ++frames_;
  changePending_ = false;
  schedule();
}

void GtkViewDriver::paint(bool queue, bool put) {
  if (host_.damage().empty() && host_.revision() == drawnBuild_) return;
  drawnBuild_ = host_.revision();
  // Without damage the tree is still walked: its native children follow it.
  repainted_ += renderRegion(*frame_, host_.damage(), [&](Painter& p) { host_.draw(p, &host_.damage()); });
  if (put && putOnWindow(host_.damage())) {
    host_.clearDamage();
    ++frames_;
    ++puts_;
    if (onFramePut) onFramePut();
    return;
  }
  if (queue)
    for (const Rect& r : host_.damage()) {
      int x0 = int(std::floor(r.x)) - 1, y0 = int(std::floor(r.y)) - 1;
      int x1 = int(std::ceil(r.maxX())) + 1, y1 = int(std::ceil(r.maxY())) + 1;
      gtk_widget_queue_draw_area(widget_.get(), x0, y0, x1 - x0, y1 - y0);
    }
  host_.clearDamage();
}

namespace {
struct OverSearch {
  GtkWidget* own;
  const PixelRect* boxes;  // in the frame's device pixels
  std::size_t count;
  int scale;
  double opacity = 1;  // of the widget searched, with its ancestors'
  bool found = false;
};

// Layout containers that draw nothing of their own: only their children
// can cover the drawing.
bool drawsNothingItself(GtkWidget* w) { return GTK_IS_FIXED(w) || GTK_IS_OVERLAY(w) || GTK_IS_WINDOW(w); }

void searchOver(GtkWidget* w, gpointer data) {
  auto* s = static_cast<OverSearch*>(data);
  if (s->found || w == s->own || !gtk_widget_is_drawable(w)) return;
  const double outer = s->opacity;
  const double opacity = outer * gtk_widget_get_opacity(w);
  // A widget kept alive at a near-zero opacity (a hidden page) adds less
  // than half a colour step: it changes no pixel.
  if (opacity * 255 < 0.5) return;
  if (gtk_widget_is_ancestor(s->own, w) || drawsNothingItself(w)) {
    s->opacity = opacity;
    if (GTK_IS_CONTAINER(w)) gtk_container_forall(GTK_CONTAINER(w), searchOver, data);
    s->opacity = outer;
    return;
  }
  int x = 0, y = 0;
  if (!gtk_widget_translate_coordinates(w, s->own, 0, 0, &x, &y)) {
    s->found = true;  // placed where we cannot tell: assume it covers
    return;
  }
  const Rect box{double(x), double(y), double(gtk_widget_get_allocated_width(w)), double(gtk_widget_get_allocated_height(w))};
  for (std::size_t i = 0; i < s->count; ++i) {
    const PixelRect& p = s->boxes[i];
    const Rect r{double(p.x) / s->scale, double(p.y) / s->scale, double(p.width) / s->scale, double(p.height) / s->scale};
    if (r.x < box.maxX() + 1 && box.x < r.maxX() + 1 && r.y < box.maxY() + 1 && box.y < r.maxY() + 1) s->found = true;
  }
}
}  // namespace

bool GtkViewDriver::othersOver(const PixelRect* boxes, std::size_t count, int scale) const {
  OverSearch search{widget_.get(), boxes, count, std::max(1, scale)};
  searchOver(gtk_widget_get_toplevel(widget_.get()), &search);
  return search.found;
}

bool GtkViewDriver::putOnWindow(const std::vector<Rect>& damage) {
  if (over_ || damage.empty() || !frame_ || !gtk_widget_is_drawable(widget_.get())) return false;
  // Where the widget's (0, 0) lies in the X window that holds it: GDK's
  // own child windows are drawn inside their native ancestor.
  GdkWindow* window = gtk_widget_get_window(widget_.get());
  int ox = 0, oy = 0;
  if (!gtk_widget_get_has_window(widget_.get())) {
    GtkAllocation a;
    gtk_widget_get_allocation(widget_.get(), &a);
    ox = a.x;
    oy = a.y;
  }
  while (window && !gdk_window_has_native(window)) {
    int x = 0, y = 0;
    gdk_window_get_position(window, &x, &y);
    ox += x;
    oy += y;
    window = gdk_window_get_parent(window);
  }
  if (!window || !GDK_IS_X11_WINDOW(window)) return false;
  const int scale = gtk_widget_get_scale_factor(widget_.get());
  // The same rectangles a queued draw would have asked GTK for, those
  // close together sent as one: every request costs the server and us a
  // round of work, a few more unchanged pixels next to nothing. What is
  // sent is what no widget of the window's own may cover.
  std::array<PixelRect, ViewHost::kMaxDamageRects> boxes;
  std::size_t n = 0;
  for (const Rect& r : damage) {
    const int x0 = std::max(0, (int(std::floor(r.x)) - 1) * scale), y0 = std::max(0, (int(std::floor(r.y)) - 1) * scale);
    const int x1 = std::min(frame_->width(), (int(std::ceil(r.maxX())) + 1) * scale);
    const int y1 = std::min(frame_->height(), (int(std::ceil(r.maxY())) + 1) * scale);
    if (x1 <= x0 || y1 <= y0) continue;
    const PixelRect box{x0, y0, x1 - x0, y1 - y0};
    // The host keeps no more rectangles than that; were it to, the last
    // takes in the rest.
    if (n == boxes.size())
      boxes[n - 1] = unitedPixels(boxes[n - 1], box);
    else
      boxes[n++] = box;
  }
  n = coalescePixels(boxes.data(), n, kPutSlack * scale * scale);
  if (othersOver(boxes.data(), n, scale)) return false;
  // The kept frame's pixels are the window's own when its visual is 8-bit
  // RGB in 32-bit pixels (alpha, in a 32-bit visual, premultiplied as ours).
  GdkVisual* visual = gdk_window_get_visual(window);
  const int depth = gdk_visual_get_depth(visual);
  guint32 red = 0, green = 0, blue = 0;
  gdk_visual_get_red_pixel_details(visual, &red, nullptr, nullptr);
  gdk_visual_get_green_pixel_details(visual, &green, nullptr, nullptr);
  gdk_visual_get_blue_pixel_details(visual, &blue, nullptr, nullptr);
  if ((depth != 24 && depth != 32) || red != 0xff0000 || green != 0xff00 || blue != 0xff) return false;
  Display* dpy = GDK_WINDOW_XDISPLAY(window);
  const unsigned long xid = GDK_WINDOW_XID(window);
  cairo_surface_flush(frame_->surface());
  const auto* pixels = cairo_image_surface_get_data(frame_->surface());
  if (window != putWindow_ || xid != putXid_ || pixels != putPixels_ || !putImage_ ||
      static_cast<XImage*>(putImage_)->width != frame_->width() || static_cast<XImage*>(putImage_)->height != frame_->height() ||
      static_cast<XImage*>(putImage_)->depth != depth) {
    releasePut();
    // Plain XPutImage: a few dozen pixels need no shared memory, whose
    // completion event would wake the loop once more per frame.
    XImage* image = XCreateImage(dpy, GDK_VISUAL_XVISUAL(visual), depth, ZPixmap, 0,
                                 reinterpret_cast<char*>(const_cast<unsigned char*>(pixels)), frame_->width(),
                                 frame_->height(), 32, cairo_image_surface_get_stride(frame_->surface()));
    if (!image) return false;
    // Cairo's pixels are 32-bit words in this machine's byte order.
    const std::uint32_t one = 1;
    image->byte_order = *reinterpret_cast<const unsigned char*>(&one) ? LSBFirst : MSBFirst;
    putImage_ = image;
    putGc_ = XCreateGC(dpy, xid, 0, nullptr);
    putDisplay_ = dpy;
    putWindow_ = window;
    putXid_ = xid;
    putPixels_ = pixels;
  }
  auto* image = static_cast<XImage*>(putImage_);
  for (std::size_t i = 0; i < n; ++i) {
    const PixelRect& b = boxes[i];
    XPutImage(dpy, xid, static_cast<GC>(putGc_), image, b.x, b.y, ox * scale + b.x, oy * scale + b.y, unsigned(b.width), unsigned(b.height));
  }
  XFlush(dpy);
  return true;
}

void GtkViewDriver::releasePut() {
  if (auto* image = static_cast<XImage*>(putImage_)) {
    image->data = nullptr;  // the kept frame's pixels: not Xlib's to free
    XDestroyImage(image);
  }
  if (putGc_) XFreeGC(static_cast<Display*>(putDisplay_), static_cast<GC>(putGc_));
  putImage_ = nullptr;
  putGc_ = nullptr;
  putPixels_ = nullptr;
  putWindow_ = nullptr;
  putXid_ = 0;
}

void GtkViewDriver::frame() {
  if (onFrameBegins) onFrameBegins();
  if (!frame_) {
    redraw_();  // the first frame is drawn whole
    return;
  }
  host_.update();
  if (onFrameLaidOut) onFrameLaidOut();
  // Drawn into the kept frame now, and put on the window at once; else the
  // window copies the damaged region when GTK draws it.
  paint(true, true);
}

void GtkViewDriver::readFrameInterval() {
  GdkFrameClock* clock = gtk_widget_get_frame_clock(widget_.get());
  if (!clock) return;
  gint64 interval = 0, presentation = 0;
  gdk_frame_clock_get_refresh_info(clock, gdk_frame_clock_get_frame_time(clock), &interval, &presentation);
  if (interval > 0) frameInterval_ = std::clamp(double(interval) / 1e6, 1.0 / 240, 1.0 / 20);
}

std::optional<double> GtkViewDriver::nextShownFrame() const {
  std::optional<double> next = host_.animating() ? host_.nextVisibleFrame(frameInterval_, kLookAhead) : host_.nextFrameTime();
  // Motion shows at most kMaxFrameRate frames a second, whatever the
  // display's rate; a change shows at once.
  if (next && lastShownAt_ && !changePending_) next = std::max(*next, *lastShownAt_ + 1 / kMaxFrameRate);
  return next;
}

void GtkViewDriver::schedule() {
  alarm_.disarm();
  plannedSoon_ = false;
  if (!frame_) {
    // The first frame is drawn whole, when GTK draws the widget: asked
    // again each display frame until it comes, since a window cut to
    // nothing draws only once it has a region to show.
    if ((host_.needsFrame() || host_.animating()) && gtk_widget_get_mapped(widget_.get())) {
      redraw_();
      alarm_.arm(Seconds(frameInterval_));
    }
    return;
  }
  // A widget that is not shown draws nothing: its next draw starts again.
  if (!gtk_widget_is_drawable(widget_.get())) return;
  readFrameInterval();
  auto next = nextShownFrame();
  if (!next) return;
  // The one alarm draws the next frame that shows something new, when it is
  // due: between two visible frames nothing wakes, whether they are a
  // display frame apart or a second.
  const double delay = std::max(0.0, *next - host_.now());
  plannedSoon_ = delay < 1.5 * std::max(frameInterval_, 1 / kMaxFrameRate);
  alarm_.arm(Seconds(delay));
}

void GtkViewDriver::onAlarm() {
  // Armed before the first frame came: only to ask for it again.
  if (!frame_) {
    schedule();
    return;
  }
  plannedSoon_ = false;
  if (host_.needsFrame()) {
    lastShownAt_ = host_.now();
    changePending_ = false;
    frame();
  }
  schedule();
}

gboolean GtkViewDriver::onMotion(GtkWidget*, GdkEventMotion* e, gpointer self) {
  static_cast<GtkViewDriver*>(self)->host_.pointerMoved({e->x, e->y});
  return FALSE;
}

gboolean GtkViewDriver::onButton(GtkWidget*, GdkEventButton* e, gpointer self) {
  auto* d = static_cast<GtkViewDriver*>(self);
  if (e->button == 3 && e->type == GDK_BUTTON_PRESS) {
    d->host_.secondaryClicked({e->x, e->y});
    return TRUE;
  }
  if (e->button != 1) return FALSE;
  if (e->type == GDK_BUTTON_PRESS) d->host_.pointerPressed({e->x, e->y});
  if (e->type == GDK_BUTTON_RELEASE) d->host_.pointerReleased({e->x, e->y});
  return TRUE;
}

gboolean GtkViewDriver::onLeave(GtkWidget*, GdkEventCrossing*, gpointer self) {
  static_cast<GtkViewDriver*>(self)->host_.pointerLeft();
  return FALSE;
}

gboolean GtkViewDriver::onScroll(GtkWidget*, GdkEventScroll* e, gpointer self) {
  double dx = 0, dy = 0;
  switch (e->direction) {
    case GDK_SCROLL_SMOOTH: gdk_event_get_scroll_deltas(reinterpret_cast<GdkEvent*>(e), &dx, &dy); break;
    case GDK_SCROLL_UP: dy = -1; break;
    case GDK_SCROLL_DOWN: dy = 1; break;
    case GDK_SCROLL_LEFT: dx = -1; break;
    case GDK_SCROLL_RIGHT: dx = 1; break;
  }
  constexpr double kLine = 20;  // points per wheel notch (and per smooth-scroll unit)
  // GDK's horizontal delta grows as the view scrolls right; ours is the
  // content's travel (see ScrollEvent).
  static_cast<GtkViewDriver*>(self)->host_.scrolled({e->x, e->y}, -dx * kLine, dy * kLine);
  return TRUE;
}

gboolean GtkViewDriver::onTooltip(GtkWidget*, gint, gint, gboolean, GtkTooltip* tip, gpointer self) {
  auto text = static_cast<GtkViewDriver*>(self)->host_.tooltip();
  if (!text) return FALSE;
  gtk_tooltip_set_text(tip, text->c_str());
  return TRUE;
}

}  // namespace brim::ui
