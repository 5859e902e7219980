#include "platform/wayland/LayerSurface.h"

#include <gdk/gdkwayland.h>
#include <gtk-layer-shell/gtk-layer-shell.h>

#include <cmath>

namespace brim::layer {

bool supported() { return gtk_layer_is_supported(); }

void make(GtkWindow* window) {
  gtk_layer_init_for_window(window);
  gtk_layer_set_namespace(window, "brimlet");
  gtk_layer_set_layer(window, GTK_LAYER_SHELL_LAYER_OVERLAY);
  gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_TOP, TRUE);
  // Hung from the very edge, over any bar there, and pushing nothing down:
  // the hot zone is measured from the output's top.
  gtk_layer_set_exclusive_zone(window, -1);
  holdKeyboard(window, false);
}

void placeOn(GtkWindow* window, const Rect& panel, double spaceHeight) {
  GdkDisplay* d = gdk_display_get_default();
  GdkMonitor* chosen = nullptr;
  const int x = int(std::floor(panel.midX())), y = int(std::floor(spaceHeight - panel.maxY()));
  for (int i = 0, n = d ? gdk_display_get_n_monitors(d) : 0; i < n; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(d, i);
    GdkRectangle g;
    gdk_monitor_get_geometry(m, &g);
    if (x >= g.x && x < g.x + g.width && y >= g.y && y < g.y + g.height) chosen = m;
  }
  gtk_layer_set_monitor(window, chosen);
}

void setInputRegion(GtkWindow* window, const cairo_region_t* region) {
  // GTK keeps the region too, and sets it again with its next frame.
  gtk_widget_input_shape_combine_region(GTK_WIDGET(window), const_cast<cairo_region_t*>(region));
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window));
  GdkDisplay* d = gdk_display_get_default();
  if (!gw || !d || !GDK_IS_WAYLAND_WINDOW(gw) || !GDK_IS_WAYLAND_DISPLAY(d)) return;
  wl_surface* surface = gdk_wayland_window_get_wl_surface(gw);
  wl_compositor* compositor = gdk_wayland_display_get_wl_compositor(d);
  if (!surface || !compositor) return;
  wl_region* wl = wl_compositor_create_region(compositor);
  for (int i = 0, n = region ? cairo_region_num_rectangles(region) : 0; i < n; ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(region, i, &r);
    wl_region_add(wl, r.x, r.y, r.width, r.height);
  }
  wl_surface_set_input_region(surface, wl);
  wl_region_destroy(wl);
  // Between GTK's frames nothing else is pending on the surface: the commit
  // carries the region alone.
  wl_surface_commit(surface);
}

void holdKeyboard(GtkWindow* window, bool hold) {
  // Asked for at the click, not before: sway 1.7 gives the keyboard to an
  // on-demand surface as soon as it is mapped or commits, hover or not, and
  // a compositor that gives it only at a click into such a surface has seen
  // the click already. An exclusive surface gets it at once everywhere, and
  // gives it back as soon as it asks for none.
  if (gtk_layer_get_keyboard_mode(window) == (hold ? GTK_LAYER_SHELL_KEYBOARD_MODE_EXCLUSIVE
                                                   : GTK_LAYER_SHELL_KEYBOARD_MODE_NONE))
    return;
  gtk_layer_set_keyboard_mode(window, hold ? GTK_LAYER_SHELL_KEYBOARD_MODE_EXCLUSIVE : GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
}

}  // namespace brim::layer
