#pragma once
// What only an X server tells of GDK's monitors. Main thread only.
#include <gdk/gdk.h>

#include <cstdint>

namespace brim::x11 {

// The X server's RandR output id for a monitor of the display (by its
// index); 0 where the display is not an X one or knows none.
std::uint32_t outputNumber(GdkDisplay* display, int monitor);

}  // namespace brim::x11
