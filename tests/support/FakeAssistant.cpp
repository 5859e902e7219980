// A GTK window standing for an assistant application in tests: named by its
// first argument, with a "Stop generating" button while it "generates".
// Reads commands on its standard input: "stop" removes the button, "quit"
// ends. Prints "ready" once its window is shown.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>

namespace {

GtkWidget* gButton = nullptr;

gboolean onInput(GIOChannel* ch, GIOCondition, gpointer) {
  gchar* line = nullptr;
  if (g_io_channel_read_line(ch, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  if (std::strncmp(line, "stop", 4) == 0 && gButton) {
    gtk_widget_destroy(gButton);
    gButton = nullptr;
    std::printf("stopped\n");
    std::fflush(stdout);
  } else if (std::strncmp(line, "quit", 4) == 0) {
    gtk_main_quit();
  }
  g_free(line);
  return G_SOURCE_CONTINUE;
}

gboolean announce(gpointer) {
  std::printf("ready\n");
  std::fflush(stdout);
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  g_set_prgname(argc > 1 ? argv[1] : "assistant");
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), argc > 2 ? argv[2] : "Assistant");
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_container_add(GTK_CONTAINER(window), box);
  gtk_box_pack_start(GTK_BOX(box), gtk_label_new("Réponse en cours"), FALSE, FALSE, 0);
  gButton = gtk_button_new_with_label("Stop generating");
  gtk_box_pack_start(GTK_BOX(box), gButton, FALSE, FALSE, 0);
  gtk_widget_show_all(window);
  GIOChannel* in = g_io_channel_unix_new(0);
  g_io_add_watch(in, GIOCondition(G_IO_IN | G_IO_HUP), onInput, nullptr);
  g_timeout_add(200, announce, nullptr);
  gtk_main();
  return 0;
}
