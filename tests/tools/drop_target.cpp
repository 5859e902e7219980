// A small window that takes file drops, as another application would, and
// prints what it got. Used by the screen tests as a real X client.
//
//   drop_target [--at X Y] [--refuse]
//
// The window is 160 × 160, undecorated, green, titled "drop target", at
// (X, Y) (default 20, 300). It offers to take text/uri-list (and the GNOME
// copied-files type) with COPY. On each drop it prints "drop" followed by
// one "uri <URI>" line per file, then "done"; with --refuse it prints the
// same but reports the drop as failed.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool refuse = false;

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void onReceived(GtkWidget*, GdkDragContext* ctx, gint, gint, GtkSelectionData* data, guint, guint time, gpointer) {
  say("drop");
  bool any = false;
  if (gchar** uris = gtk_selection_data_get_uris(data)) {
    for (gchar** u = uris; *u; ++u) {
      say(std::string("uri ") + *u);
      any = true;
    }
    g_strfreev(uris);
  }
  say("done");
  gtk_drag_finish(ctx, any && !refuse, FALSE, time);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  int x = 20, y = 300;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--at" && i + 2 < argc) {
      x = std::atoi(argv[++i]);
      y = std::atoi(argv[++i]);
    } else if (a == "--refuse") {
      refuse = true;
    }
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drop target");
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), 160, 160);
  gtk_window_set_accept_focus(GTK_WINDOW(window), FALSE);
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "window { background: rgb(40,180,90); }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  GtkTargetEntry targets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
  gtk_drag_dest_set(window, GTK_DEST_DEFAULT_ALL, targets, 1, GDK_ACTION_COPY);
  g_signal_connect(window, "drag-data-received", G_CALLBACK(onReceived), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_window_move(GTK_WINDOW(window), x, y);
  say("ready");
  gtk_main();
  return 0;
}
