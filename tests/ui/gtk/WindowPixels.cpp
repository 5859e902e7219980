/*
 * Checks what actually reached the screen by fetching pixels back from the X server and, for a
 * whole frame, comparing them with the cairo bitmap that should be there. Both functions first
 * need the widget realised on an X11 display, and both free the XImage they fetched.
 */
#include "ui/gtk/WindowPixels.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

#include <cstdint>

namespace brim::ui {

int windowPixelsDiffering(GtkWidget* window, const Bitmap& frame) {
  GdkWindow* gw = gtk_widget_get_window(window);
  if (!gw || !GDK_IS_X11_WINDOW(gw)) return -1;
  XImage* image = XGetImage(GDK_WINDOW_XDISPLAY(gw), GDK_WINDOW_XID(gw), 0, 0, frame.width(), frame.height(), AllPlanes,
                            ZPixmap);
  if (!image) return -1;
  // A depth of 32 carries alpha in the top byte; at other depths that byte means nothing, so
  // 0xff102030 and 0x00102030 count as equal.
  const std::uint32_t mask = image->depth == 32 ? 0xffffffffu : 0x00ffffffu;
  cairo_surface_t* s = frame.surface();
  // Cairo may still hold pending drawing; the flush must come before the bytes are read directly.
  cairo_surface_flush(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  int differing = 0;
  for (int y = 0; y < frame.height(); ++y)
    for (int x = 0; x < frame.width(); ++x) {
      // Rows are stepped by stride, which may exceed width * 4.
      const auto want = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
      if ((std::uint32_t(XGetPixel(image, x, y)) & mask) != (want & mask)) ++differing;
    }
  XDestroyImage(image);
  return differing;
}

long windowPixel(GtkWidget* window, int x, int y) {
  GdkWindow* gw = gtk_widget_get_window(window);
  if (!gw || !GDK_IS_X11_WINDOW(gw)) return -1;
  XImage* image = XGetImage(GDK_WINDOW_XDISPLAY(gw), GDK_WINDOW_XID(gw), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return -1;
  const long pixel = long(XGetPixel(image, 0, 0));
  XDestroyImage(image);
  return pixel;
}

}  // namespace brim::ui
