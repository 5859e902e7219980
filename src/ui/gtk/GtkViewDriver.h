#pragma once
// Drives a view host from a GTK widget: draws frames into the widget's cairo
// context when asked, paces running animations and timelines (nothing wakes
// while idle), and forwards the pointer. Use it with a window of your own
// (call draw() from its draw handler) or through GtkHost.
//
// Only what changed is drawn: each frame the host's damage is drawn again
// into the kept offscreen frame and only that region of the widget is
// queued for drawing; the rest of the frame keeps its pixels.
//
// Frames are paced by the driver's one timer: it wakes when the next frame
// that shows something new is due (a rebuild, a timeline's next change, an
// animation moved far enough to be seen, judged at the display's frame
// interval) and draws it; nothing wakes between two visible frames. The
// display's frame clock runs only when GTK paints. Frames of motion come at
// most 30 times a second, whatever the display's rate; a change shows at once.
//
// A frame does not go through GTK's paint cycle of the whole window: its
// damage is copied from the kept frame straight onto the window's X window
// (the same pixels GTK would copy), unless another widget of the window
// draws over that region, whose pixels only GTK's cycle can compose. The
// first frame, and frames of a window that is not X11's, go through GTK.
// A window that no window manager manages has no one to answer frame
// synchronisation: it is turned off for it, which spares a round trip to
// the X server per frame GTK paints.
//
// Main thread only.
#include "base/GlibHandles.h"
#include "base/MainQueue.h"
#include "ui/Bitmap.h"
#include "ui/ViewHost.h"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace brim::ui {

class GtkViewDriver {
 public:
  // `redraw` asks the window for a draw (default: queue a draw of widget).
  GtkViewDriver(ViewHost& host, GtkWidget* widget, std::function<void()> redraw = {});
  ~GtkViewDriver();
  GtkViewDriver(const GtkViewDriver&) = delete;
  GtkViewDriver& operator=(const GtkViewDriver&) = delete;

  // Draws a frame of `size` points (the widget's scale factor applies).
  void draw(cairo_t* cr, Size size);
  // Routes the widget's pointer events and tooltips to the tree.
  void connectPointer();
  // Tells the tree's drop targets about file drags over the widget (drag
  // motion and leave). takeDrops: makes the widget a destination of file
  // drags and hands their drops to the tree; without it the widget's owner
  // is the destination and calls ViewHost::fileDropped itself. Drags that
  // began in this widget are not shown to it.
  void connectFileDrops(bool takeDrops);

  // Frames are laid over what the widget's window already shows instead of
  // replacing it (a piece of the tree drawn above a native child).
  void setDrawsOver(bool over) { over_ = over; }

  // Called as a frame of the driver's own begins, before the tree is brought
  // up to date: what it shows is decided from then.
  std::function<void()> onFrameBegins;
  // Called each time a frame has brought the tree up to date, before its
  // pixels go anywhere, whether the window will show them or not (a window
  // cut to nothing gets no draw from GTK): a window that must be cut to
  // what it draws takes its shape here.
  std::function<void()> onFrameLaidOut;
  // Called after a frame was put straight on the window (a window that
  // follows what it draws, such as a shaped one, updates here too).
  std::function<void()> onFramePut;

  // Frames shown: drawn through GTK or put straight on the window.
  int framesDrawn() const { return frames_; }
  // Of those, the frames put straight on the window.
  int framesPut() const { return puts_; }
  static constexpr double kMaxFrameRate = 30;
  // Device pixels drawn again into the offscreen frame, in all.
  double areaRepainted() const { return repainted_; }
  // Frames come at full pace: the next one is planned within a frame and a
  // half (of the display's, or of the 30 a second cap when slower): an
  // animation that shows something new at every frame.
  bool ticking() const { return plannedSoon_; }
  const Bitmap* lastFrame() const { return frame_.get(); }
  // The context menu last shown, if any.
  GtkWidget* menu() const { return menu_; }

 private:
  static gboolean onMotion(GtkWidget*, GdkEventMotion* e, gpointer self);
  static gboolean onButton(GtkWidget*, GdkEventButton* e, gpointer self);
  static gboolean onLeave(GtkWidget*, GdkEventCrossing*, gpointer self);
  static gboolean onScroll(GtkWidget*, GdkEventScroll* e, gpointer self);
  static gboolean onTooltip(GtkWidget*, gint x, gint y, gboolean, GtkTooltip* tip, gpointer self);
  // Plans the next frame that shows something new on the alarm.
  void schedule();
  // The alarm's work: the frame planned, or another ask for the first one.
  void onAlarm();
  // When that frame is due (host time), none when idle.
  std::optional<double> nextShownFrame() const;
  void readFrameInterval();
  void stopFrameSyncWithoutManager();
  // Builds the frame the clock asks for and queues its damage for drawing.
  void frame();
  // Draws the host's damage into the kept frame; `queue`: and asks GTK to
  // draw that region of the widget.
  void paint(bool queue, bool put = false);
  // Copies the damaged rectangles of the kept frame onto the widget's X
  // window; false (nothing done) when that cannot show the frame as GTK
  // would: no native window yet, or another widget over the damage.
  bool putOnWindow(const std::vector<Rect>& damage);
  // Whether a widget of the window's own may show over these boxes (device
  // pixels of the frame, `scale` a point).
  bool othersOver(const PixelRect* boxes, std::size_t count, int scale) const;
  void showMenu(const std::vector<MenuItem>& items);
  void closeMenu();
  // Carries a file drag out of the widget with GTK's drag and drop.
  void beginFileDrag(const FileDrag& drag, Point at);
  static void onDragDataGet(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint info, guint, gpointer self);
  static void onDragEnd(GtkWidget*, GdkDragContext* ctx, gpointer self);
  static gboolean onDragFailed(GtkWidget*, GdkDragContext*, GtkDragResult, gpointer self);
  static gboolean onDragMotion(GtkWidget*, GdkDragContext* ctx, gint x, gint y, guint, gpointer self);
  static void onDragLeave(GtkWidget*, GdkDragContext* ctx, guint, gpointer self);
  static void onDragReceived(GtkWidget*, GdkDragContext* ctx, gint x, gint y, GtkSelectionData* data, guint, guint time,
                             gpointer self);

  ViewHost& host_;
  GObjectPtr<GtkWidget> widget_;
  std::function<void()> redraw_;
  double frameInterval_ = 1.0 / 60;  // the display's, once its clock tells
  bool syncChecked_ = false;
  // Armed again for each frame: a frame makes no timer.
  Alarm alarm_;
  std::unique_ptr<Bitmap> frame_;
  int frames_ = 0;
  int drawnBuild_ = -1;
  double repainted_ = 0;
  int puts_ = 0;
  std::optional<double> lastShownAt_;  // host time of the last frame the timer showed
  bool plannedSoon_ = false;
  bool changePending_ = false;  // the host announced a change since the last frame
  bool over_ = false;
  // What frames are put with: the X window, a graphics context for it, and
  // the kept frame's pixels described to Xlib (Xlib's types stay out of
  // this header).
  GdkWindow* putWindow_ = nullptr;
  unsigned long putXid_ = 0;
  void* putDisplay_ = nullptr;
  void* putGc_ = nullptr;
  void* putImage_ = nullptr;
  const unsigned char* putPixels_ = nullptr;
  void releasePut();
  GtkWidget* menu_ = nullptr;
  std::vector<SignalConnection> menuItems_;  // each owns its item's action
  std::vector<SignalConnection> pointer_;
  // The file drag under way: its URIs and its picture, kept while it lasts.
  std::vector<std::string> dragURIs_;
  std::unique_ptr<Bitmap> dragIcon_;
  bool sourceConnected_ = false;
  bool dragFailed_ = false;
  std::vector<SignalConnection> drags_;
};

}  // namespace brim::ui
