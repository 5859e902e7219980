/*
 * Turns a panel rectangle into the whole-pixel region that decides where a GTK window takes the
 * pointer.
 */
#include "platform/PanelSurface.h"

#include <cmath>

namespace brim {

cairo_region_t* PanelSurface::pointerRegion(const std::optional<Rect>& rect) {
  cairo_region_t* region = cairo_region_create();
  if (rect && !rect->isEmpty()) {
    // Every pixel the island touches, half ones at its edges included.
    const int x0 = int(std::floor(rect->x)), y0 = int(std::floor(rect->y));
    // Rounds outward: x 10.5 with width 4 ends at 14.5, so the box runs from 10 to 15.
    cairo_rectangle_int_t r{x0, y0, int(std::ceil(rect->maxX())) - x0, int(std::ceil(rect->maxY())) - y0};
    cairo_region_union_rectangle(region, &r);
  }
  return region;
}

void PanelSurface::takePointerIn(GtkWidget* window, const std::optional<Rect>& rect) {
  // The rectangle is not kept, so it must be given again after realization.
  if (!gtk_widget_get_realized(window)) return;
  cairo_region_t* region = pointerRegion(rect);
  gtk_widget_input_shape_combine_region(window, region);
  cairo_region_destroy(region);
}

}  // namespace brim
