// Another program on the clipboard: takes CLIPBOARD offering TEXT under the
// text targets plus every extra TARGET given (served with the same bytes),
// prints "ready" once it owns it, and keeps it until killed or until it
// loses it.
//   brimlet_clipboard_owner TEXT [TARGET...]
#include <gtk/gtk.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string gText;

void serve(GtkClipboard*, GtkSelectionData* sel, guint info, gpointer) {
  if (info == 0)
    gtk_selection_data_set_text(sel, gText.data(), static_cast<gint>(gText.size()));
  else
    gtk_selection_data_set(sel, gtk_selection_data_get_target(sel), 8, reinterpret_cast<const guchar*>(gText.data()),
                           static_cast<gint>(gText.size()));
}

void lost(GtkClipboard*, gpointer) { gtk_main_quit(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !gtk_init_check(&argc, &argv)) return 2;
  gText = argv[1];
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_text_targets(list, 0);
  for (int i = 2; i < argc; ++i) gtk_target_list_add(list, gdk_atom_intern(argv[i], FALSE), 0, 1);
  gint n = 0;
  GtkTargetEntry* table = gtk_target_table_new_from_list(list, &n);
  GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (!gtk_clipboard_set_with_data(cb, table, static_cast<guint>(n), serve, lost, nullptr)) return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  gtk_main();
  return 0;
}
