#pragma once
// The island's window as a layer-shell surface: on the overlay layer, above
// full-screen windows, hung from the top edge of one output, taking no room
// from other windows, and given the keyboard only when the user clicks into
// it. Only for a GTK window not yet realized. Main thread only.
#include "base/Geometry.h"

#include <gtk/gtk.h>

namespace brim::layer {

// Whether GTK's display is one whose compositor offers layer-shell.
bool supported();
void make(GtkWindow* window);
// On the output under the top centre of the panel's frame (global points,
// y up), else the compositor's choice.
void placeOn(GtkWindow* window, const Rect& panel, double spaceHeight);
// Where the surface takes the pointer (window pixels; none: nowhere), told
// the compositor at once rather than with the next frame drawn: the island
// opening under a drag is drawn some frames later, and a drag that moves on
// meanwhile must not leave it through the rest's smaller region.
void setInputRegion(GtkWindow* window, const cairo_region_t* region);
// Asks the compositor for the keyboard (after a click into the surface),
// or gives it back to the compositor's choice.
void holdKeyboard(GtkWindow* window, bool hold);

}  // namespace brim::layer
