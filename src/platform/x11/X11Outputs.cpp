/*
 * The display is checked first, since the GDK call below takes an X11 screen and no other kind.
 */
#include "platform/x11/X11Outputs.h"

#include <gdk/gdkx.h>

namespace brim::x11 {

std::uint32_t outputNumber(GdkDisplay* display, int monitor) {
  if (!display || !GDK_IS_X11_DISPLAY(display)) return 0;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  return static_cast<std::uint32_t>(gdk_x11_screen_get_monitor_output(gdk_display_get_default_screen(display), monitor));
  G_GNUC_END_IGNORE_DEPRECATIONS
}

}  // namespace brim::x11
