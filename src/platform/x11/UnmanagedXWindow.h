#pragma once
// The panel's X window (directly or through XWayland), unmanaged: no window
// manager takes it and no compositor shadows it. Window managers keep a
// focused full-screen window above every window they manage, docks and
// "above" windows included, but leave unmanaged (override-redirect) windows
// where they are: while in front the window raises itself, and again each
// time the window manager maps a window or puts one above it. The root
// window is watched while in front only: at rest a window dragged about
// costs nothing. Main thread only.
#include <gtk/gtk.h>

namespace brim {

class UnmanagedXWindow {
 public:
  explicit UnmanagedXWindow(GtkWidget* window) : window_(window) {}
  ~UnmanagedXWindow();
  UnmanagedXWindow(const UnmanagedXWindow&) = delete;
  UnmanagedXWindow& operator=(const UnmanagedXWindow&) = delete;

  // The window's X window exists now.
  void realized();
  // The window is shown: raising it means something from now on.
  void shown() { shown_ = true; }
  void setInFront(bool front);
  bool inFront() const { return front_; }

 private:
  void watch(bool on);
  void raise();
  static GdkFilterReturn onRootEvent(GdkXEvent* xevent, GdkEvent*, gpointer data);

  GtkWidget* window_;
  bool front_ = false;
  bool shown_ = false;
  GdkWindow* watchedRoot_ = nullptr;
};

}  // namespace brim
