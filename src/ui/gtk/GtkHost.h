#pragma once
// The GTK host: one drawing area in an RGBA (transparent) window, driven by
// a GtkViewDriver: it draws only when a view read something that changed or
// an animation or timeline is running, paced by the frame clock; idle, it
// draws nothing and keeps no timer but the one for the next timeline tick.
//
// Main thread only.
#include "base/GlibHandles.h"
#include "ui/Bitmap.h"
#include "ui/ViewHost.h"
#include "ui/gtk/GtkViewDriver.h"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace brim::ui {

class GtkHost {
 public:
  GtkHost(ViewHost::Root root, Size size);
  ~GtkHost();
  GtkHost(const GtkHost&) = delete;
  GtkHost& operator=(const GtkHost&) = delete;

  GtkWidget* window() const { return window_.get(); }
  GtkWidget* drawingArea() const { return area_; }
  // The layer above the drawing that holds native children.
  GtkWidget* nativeLayer() const { return natives_; }
  ViewHost& host() { return host_; }
  void show();
  void resize(Size size);

  int framesDrawn() const { return driver_->framesDrawn(); }
  bool ticking() const { return driver_->ticking(); }
  // The last frame as drawn (device pixels).
  const Bitmap* lastFrame() const { return driver_->lastFrame(); }
  GtkViewDriver& driver() { return *driver_; }

 private:
  static gboolean onDraw(GtkWidget*, cairo_t* cr, gpointer self);

  ViewHost host_;
  GObjectPtr<GtkWidget> window_;
  GtkWidget* overlay_ = nullptr;
  GtkWidget* area_ = nullptr;
  GtkWidget* natives_ = nullptr;
  std::unique_ptr<GtkViewDriver> driver_;
  SignalConnection draw_;
};

// A GTK widget placed by the view tree (see NativeChild): moved, sized,
// faded, clipped by its ancestors and given or denied pointer input. A
// child faded to nothing (less than half a colour step) stays in the window
// but is not mapped: a web page in it keeps running its scripts while it
// knows it is hidden (it stops drawing); it takes no input.
class GtkNativeChild final : public NativeView {
 public:
  GtkNativeChild(GtkHost& host, GtkWidget* widget);
  // layer: a GtkFixed above the host's drawing, covering it. keysFollowInput:
  // the widget is made insensitive while it takes no pointer input (a web
  // page that must keep the keyboard focus says false). cutsWindow: while
  // the child shows cut to a round outline, the whole window is cut to it
  // (for a child that then covers everything the window shows, such as the
  // island's video; only one child at a time may do so): under a compositor
  // to every pixel the outline touches, without one to those whose centre
  // lies inside. The child then covers every pixel its straight edges touch
  // and, under a compositor, leaves those the outline's curve passes
  // through to the window's own drawing below it, which antialiases them.
  GtkNativeChild(GtkWidget* layer, GtkWidget* widget, bool keysFollowInput = true, bool cutsWindow = false);
  ~GtkNativeChild() override;
  void place(const NativePlacement& placement) override;
  // Whole pixels (window points): the clipper's place, or the widget's in it.
  struct Pixels {
    int x = 0, y = 0, width = 0, height = 0;
  };
  GtkWidget* widget() const { return widget_.get(); }
  const NativePlacement& placement() const { return placement_; }
  // Cuts the child's window to region (the widget's pixels; null: uncut).
  // Windows of the X server's own below it (an embedded window) then show
  // around what the child draws, and clicks there reach them.
  void setShape(const cairo_region_t* region);
  // For a child that cuts the window: told when the cut is set (true) and
  // when it ends (false); with it, the window's owner restores its own
  // shape at the end instead of the window being left uncut.
  std::function<void(bool cut)> onWindowCut;

 private:
  void realized();
  // Draws the clipper and a drawn widget in it cut to curveCut() (the
  // clipper's "draw" handler).
  static gboolean drawCut(GtkWidget* clipper, cairo_t* cr, GtkNativeChild* self);
  void applyShape();
  void cutWindow();
  // Where the layer's origin is in the window's pixels, as last allocated.
  std::pair<int, int> layerOrigin() const;
  // The clipper's pixels that the outline's curve leaves whole (the
  // clipper's own pixels; null: all of them), worked out once per placement.
  const cairo_region_t* curveCut();

  struct RegionDestroy {
    void operator()(cairo_region_t* r) const { cairo_region_destroy(r); }
  };
  using RegionPtr = std::unique_ptr<cairo_region_t, RegionDestroy>;

  GObjectPtr<GtkWidget> clipper_;  // a windowed container: clips the widget to the ancestors' clip
  GObjectPtr<GtkWidget> widget_;
  GtkWidget* layer_;
  bool keysFollowInput_;
  bool cutsWindow_;
  bool embedsWindow_;  // another program's window, in a socket
  bool cut_ = false;
  std::pair<int, int> cutAt_;  // the layer's origin the window's cut was placed from
  NativePlacement placement_;
  Rect visible_;
  Pixels at_;        // the clipper, in the layer
  Pixels widgetAt_;  // the widget, in the clipper
  std::optional<RegionPtr> curveCut_;
  cairo_region_t* shape_ = nullptr;  // in the widget's pixels
  bool shapeApplied_ = false;
  SignalConnection realize_;
  SignalConnection compositedChanged_;  // a child that cuts the window cuts it again
  SignalConnection layerAllocated_;     // and again where the layer moved
  SignalConnection draw_;               // a drawn widget is cut as it is drawn
};

}  // namespace brim::ui
