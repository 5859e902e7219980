#pragma once
// The web host's page as a widget of ours, where another program's window
// cannot be embedded (a Wayland session) or where it is asked for: a drawing
// area that paints the frames the host draws into shared memory
// (WebHostFrames) and sends the host its size, whether it shows, and the
// pointer and keys it receives. It draws only when the host has a new
// frame, at most once per frame of the screen however fast they come.
//
// A click gives it the keyboard focus (inside our window), and the host's
// page the focus inside the host; keys then go to the page.
//
// The widget outlives hosts: connect() makes the socket for a new one,
// disconnect() lets it go; until a host's first frame it paints black.
//
// Main thread only.
#include "base/GlibHandles.h"
#include "platform/WebHostFrames.h"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

namespace brim {

class WebHostSurface {
 public:
  WebHostSurface() = default;
  ~WebHostSurface();
  WebHostSurface(const WebHostSurface&) = delete;
  WebHostSurface& operator=(const WebHostSurface&) = delete;

  // Made at the first call.
  GtkWidget* widget();

  // A socket pair for a new host: ours is kept, the host's end returned
  // (the caller hands it to the host and closes it); -1 when none was made.
  int connect();
  void disconnect();

  // The host broke the frames' rules: it is to be ended.
  std::function<void(const std::string& why)> onFailure;

  WebHostFrames* frames() { return frames_.get(); }
  int framesDrawn() const { return drawn_; }

 private:
  static gboolean onDraw(GtkWidget* widget, cairo_t* cr, WebHostSurface* self);
  static gboolean onButton(GtkWidget* widget, GdkEventButton* e, WebHostSurface* self);
  static gboolean onMotion(GtkWidget* widget, GdkEventMotion* e, WebHostSurface* self);
  static gboolean onScroll(GtkWidget* widget, GdkEventScroll* e, WebHostSurface* self);
  static gboolean onKey(GtkWidget* widget, GdkEventKey* e, WebHostSurface* self);
  static gboolean onLeave(GtkWidget* widget, GdkEventCrossing* e, WebHostSurface* self);
  void tellSize();
  void tellVisible();
  void countForMeasure();

  GObjectPtr<GtkWidget> area_;
  std::unique_ptr<WebHostFrames> frames_;
  SignalConnection draw_, press_, release_, motion_, scroll_, keyPress_, keyRelease_, leave_, allocate_, map_, unmap_;
  int width_ = 0, height_ = 0;
  int drawn_ = 0;
  bool shownOnce_ = false;
  double rateSince_ = 0;
  int rateFrames_ = 0;
};

}  // namespace brim
