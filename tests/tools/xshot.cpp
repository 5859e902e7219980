// Writes a PNG of the X screen (or of a rectangle of it): xshot OUT.png [x y w h]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Copies the captured pixels one by one into a Cairo surface, which writes the PNG. Exits 2
// without an output path, 1 when the display, capture or write fails.
int main(int argc, char** argv) {
  if (argc < 2) return 2;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 1;
  Window root = DefaultRootWindow(d);
  XWindowAttributes a;
  XGetWindowAttributes(d, root, &a);
  int x = 0, y = 0, w = a.width, h = a.height;
  // A rectangle needs all four numbers (program, path, x, y, w, h make 6); with fewer, the whole
  // root window is taken.
  if (argc >= 6) {
    x = std::atoi(argv[2]);
    y = std::atoi(argv[3]);
    w = std::atoi(argv[4]);
    h = std::atoi(argv[5]);
  }
  XImage* img = XGetImage(d, root, x, y, w, h, AllPlanes, ZPixmap);
  if (!img) return 1;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  unsigned char* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  // Rows start stride bytes apart, which Cairo chooses; the mask keeps the 24 colour bits.
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) reinterpret_cast<uint32_t*>(data + j * stride)[i] = XGetPixel(img, i, j) & 0xFFFFFF;
  // Cairo must be told its pixels were changed directly.
  cairo_surface_mark_dirty(s);
  int rc = cairo_surface_write_to_png(s, argv[1]) == CAIRO_STATUS_SUCCESS ? 0 : 1;
  cairo_surface_destroy(s);
  XDestroyImage(img);
  XCloseDisplay(d);
  return rc;
}
