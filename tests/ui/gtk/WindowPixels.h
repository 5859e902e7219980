#pragma once
// Reads back what the X server holds for a window (kept apart: Xlib's names
// clash with the kit's).
#include "ui/Bitmap.h"

#include <gtk/gtk.h>

namespace brim::ui {

// How many of the frame's pixels the toplevel's X window shows otherwise
// (from its top-left corner); -1 when it cannot be read. Cairo's
// premultiplied ARGB is the 32-bit visual's pixel; with a 24-bit visual
// only the colour is compared.
int windowPixelsDiffering(GtkWidget* window, const Bitmap& frame);
// The toplevel's X window pixel at (x, y), as the server holds it; -1 when
// it cannot be read.
long windowPixel(GtkWidget* window, int x, int y);

}  // namespace brim::ui
