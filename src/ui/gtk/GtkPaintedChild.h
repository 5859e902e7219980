#pragma once
// A piece of the view tree drawn above the native children (buttons over a
// web view): a view host of its own in a transparent drawing area, placed
// like a native child. Put it in the tree with NativeChild(child) after the
// native it must cover.
//
// Its window is cut to what it draws, so that a window of the X server's
// own below it (another program's, embedded) leaves those pixels to it and
// shows around them; the window's pixels under the piece are then the
// window's own, not the embedded one's.
//
// Main thread only.
#include "base/GlibHandles.h"
#include "base/Published.h"
#include "ui/NativeView.h"
#include "ui/ViewHost.h"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <vector>

namespace brim::ui {

class GtkNativeChild;
class GtkViewDriver;

class GtkPaintedChild final : public NativeView {
 public:
  // layer: the GtkFixed of native children; observe: what rebuilds the piece.
  GtkPaintedChild(GtkWidget* layer, ViewHost::Root root,
                  std::function<std::vector<Subscription>(ViewHost&)> observe = {});
  ~GtkPaintedChild() override;
  GtkPaintedChild(const GtkPaintedChild&) = delete;
  GtkPaintedChild& operator=(const GtkPaintedChild&) = delete;

  void place(const NativePlacement& placement) override;
  ViewHost& host() { return host_; }

 private:
  static gboolean onDraw(GtkWidget* widget, cairo_t* cr, gpointer self);
  // Cuts the child to the pixels of the frame last drawn.
  void shapeToDrawing();

  ViewHost host_;
  GObjectPtr<GtkWidget> area_;
  std::unique_ptr<GtkViewDriver> driver_;
  std::unique_ptr<GtkNativeChild> child_;
  std::vector<Subscription> sinks_;
  SignalConnection draw_;
};

}  // namespace brim::ui
