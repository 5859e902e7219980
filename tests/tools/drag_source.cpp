// A small window that another application's user could drag from: its whole
// surface is a drag source. Used by the screen tests as a real X client.
//
//   drag_source [--at X Y] PATH...    offers the files as a text/uri-list
//   drag_source [--at X Y] --text T   offers T as text, the way GTK text
//                                      widgets do (several text targets)
//   drag_source [--at X Y] --plain T  offers T under text/plain alone
//
// The window is 160 × 160, undecorated, orange, titled "drag source", at
// (X, Y) (default 20, 300). It prints "begin" when a drag starts and
// "end" when it is over, one line each.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum class Offer { files, text, plain };

struct Source {
  Offer offer = Offer::files;
  std::vector<std::string> uris;
  std::string text;
};

void onDataGet(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer p) {
  auto* s = static_cast<Source*>(p);
  if (s->offer == Offer::files) {
    std::vector<gchar*> list;
    for (auto& u : s->uris) list.push_back(const_cast<gchar*>(u.c_str()));
    list.push_back(nullptr);
    gtk_selection_data_set_uris(data, list.data());
  } else if (s->offer == Offer::text) {
    gtk_selection_data_set_text(data, s->text.c_str(), -1);
  } else {
    gtk_selection_data_set(data, gdk_atom_intern_static_string("text/plain"), 8,
                           reinterpret_cast<const guchar*>(s->text.data()), int(s->text.size()));
  }
}

void say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  Source source;
  int x = 20, y = 300;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--at" && i + 2 < argc) {
      x = std::atoi(argv[++i]);
      y = std::atoi(argv[++i]);
    } else if ((a == "--text" || a == "--plain") && i + 1 < argc) {
      source.offer = a == "--text" ? Offer::text : Offer::plain;
      source.text = argv[++i];
    } else {
      GError* error = nullptr;
      gchar* uri = g_filename_to_uri(a.c_str(), nullptr, &error);
      if (!uri) {
        std::fprintf(stderr, "drag_source: %s\n", error->message);
        g_error_free(error);
        return 2;
      }
      source.uris.push_back(uri);
      g_free(uri);
    }
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drag source");
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), 160, 160);
  gtk_window_move(GTK_WINDOW(window), x, y);
  gtk_window_set_accept_focus(GTK_WINDOW(window), FALSE);
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "window { background: rgb(240,140,20); }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  GtkWidget* box = gtk_event_box_new();
  gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), FALSE);
  gtk_container_add(GTK_CONTAINER(window), box);

  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  if (source.offer == Offer::files)
    gtk_target_list_add_uri_targets(targets, 0);
  else if (source.offer == Offer::text)
    gtk_target_list_add_text_targets(targets, 0);
  else
    gtk_target_list_add(targets, gdk_atom_intern_static_string("text/plain"), 0, 0);
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, nullptr, 0, GDK_ACTION_COPY);
  gtk_drag_source_set_target_list(box, targets);
  gtk_target_list_unref(targets);

  g_signal_connect(box, "drag-data-get", G_CALLBACK(onDataGet), &source);
  g_signal_connect(box, "drag-begin", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer) { say("begin"); }), nullptr);
  g_signal_connect(box, "drag-end", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer) { say("end"); }), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_window_move(GTK_WINDOW(window), x, y);
  gtk_main();
  return 0;
}
