#include "platform/wayland/LayerPanelSurface.h"

#include "platform/GdkScreens.h"
#include "platform/wayland/LayerSurface.h"

namespace brim {

LayerPanelSurface::LayerPanelSurface(GtkWidget* window) : window_(window) { layer::make(GTK_WINDOW(window)); }

void LayerPanelSurface::show(const Rect& frame) {
  GtkWindow* w = GTK_WINDOW(window_);
  const bool again = shown_;
  // The compositor places the surface: centred under the top edge of the
  // output that holds the frame. A surface whose output went is mapped
  // anew on the one that holds the frame now.
  if (again && closed_) gtk_widget_hide(window_);
  closed_ = false;
  layer::placeOn(w, frame, GdkScreens::spaceHeight());
  gtk_window_set_default_size(w, int(frame.width), int(frame.height));
  if (again) gtk_window_resize(w, int(frame.width), int(frame.height));
  gtk_widget_show_all(window_);
  shown_ = true;
  takePointer();
}

void LayerPanelSurface::resignKey() { layer::holdKeyboard(GTK_WINDOW(window_), false); }

void LayerPanelSurface::setInput(std::optional<Rect> rect) {
  input_ = rect;
  takePointer();
}

// Told the compositor at once, not with the next frame (see LayerSurface.h).
void LayerPanelSurface::takePointer() {
  if (!gtk_widget_get_realized(window_)) return;
  cairo_region_t* region = pointerRegion(input_);
  layer::setInputRegion(GTK_WINDOW(window_), region);
  cairo_region_destroy(region);
}

// A click into the island gives it the keyboard; hovering never does.
void LayerPanelSurface::pressed() { layer::holdKeyboard(GTK_WINDOW(window_), true); }

}  // namespace brim
