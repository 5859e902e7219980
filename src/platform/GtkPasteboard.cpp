#include "platform/GtkPasteboard.h"

#include "base/GlibHandles.h"
#include "base/Trace.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <cstdio>
#include <string>

namespace brim {

struct GtkPasteboard::State {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  std::int64_t count = 0;
  // The object that owns our current write; its data holds the items served.
  GObjectPtr<GObject> owner;
  // Read completions check it, so none runs once the pasteboard is gone.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  SignalConnection ownerChange;
  std::function<void()> changed;
};

namespace {

using Items = std::vector<PasteboardItem>;
constexpr const char* kItemsKey = "brimlet-pasteboard-items";

void onOwnerChange(GtkClipboard* clipboard, GdkEvent* event, gpointer data) {
  auto* s = static_cast<GtkPasteboard::State*>(data);
  auto* e = reinterpret_cast<GdkEventOwnerChange*>(event);
  if (e->reason != GDK_OWNER_CHANGE_NEW_OWNER) return;  // the owner quit: nothing new was copied
  // Another program's window is foreign to GDK; one of ours is not.
  if (e->owner != nullptr && gdk_window_get_window_type(e->owner) != GDK_WINDOW_FOREIGN) return;
  if (s->owner && gtk_clipboard_get_owner(clipboard) == s->owner.get()) return;
  ++s->count;
  // When another program's copy reached us, for checks from outside.
  if (tracing("clipboard")) trace("clipboard change " + std::to_string(s->count));
  if (s->changed) {
    auto fn = s->changed;  // it may replace itself
    fn();
  }
}

template <class Fn>
struct Request {
  std::shared_ptr<bool> alive;
  Fn done;
};

void onTargets(GtkClipboard*, GdkAtom* atoms, gint n, gpointer data) {
  std::unique_ptr<Request<std::function<void(std::vector<std::string>)>>> r(
      static_cast<Request<std::function<void(std::vector<std::string>)>>*>(data));
  if (!*r->alive) return;
  std::vector<std::string> names;
  for (gint i = 0; atoms && i < n; ++i) {
    GCharPtr name(gdk_atom_name(atoms[i]));
    if (name) names.emplace_back(name.get());
  }
  r->done(std::move(names));
}

void onText(GtkClipboard*, const gchar* text, gpointer data) {
  std::unique_ptr<Request<std::function<void(std::optional<std::string>)>>> r(
      static_cast<Request<std::function<void(std::optional<std::string>)>>*>(data));
  if (!*r->alive) return;
  r->done(text ? std::optional<std::string>(text) : std::nullopt);
}

void serve(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer owner) {
  auto* items = static_cast<Items*>(g_object_get_data(G_OBJECT(owner), kItemsKey));
  if (!items || info >= items->size()) return;
  const PasteboardItem& item = (*items)[info];
  if (item.target == Pasteboard::kText) {
    gtk_selection_data_set_text(selection, item.bytes.data(), static_cast<gint>(item.bytes.size()));
  } else {
    gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                           reinterpret_cast<const guchar*>(item.bytes.data()), static_cast<gint>(item.bytes.size()));
  }
}

void released(GtkClipboard*, gpointer) {}

}  // namespace

GtkPasteboard::GtkPasteboard() : state_(std::make_unique<State>()) {
  BRIM_ASSERT_MAIN();
  // Owner changes reach GTK only through XFixes, which it asks for once the
  // signal has a handler.
  GdkDisplay* display = gtk_clipboard_get_display(state_->clipboard);
  // GTK's Wayland backend has no such request: there the clipboard is seen
  // only with the keyboard (WaylandPasteboard sees more).
  if (!gdk_display_request_selection_notification(display, GDK_SELECTION_CLIPBOARD) && GDK_IS_X11_DISPLAY(display))
    std::fprintf(stderr, "brimlet: the X server gives no clipboard owner changes (XFixes); no clipboard history\n");
  state_->ownerChange = SignalConnection(state_->clipboard, "owner-change", G_CALLBACK(onOwnerChange), state_.get());
  // The server follows the selection from here on, before anyone copies again.
  gdk_display_sync(display);
}

GtkPasteboard::~GtkPasteboard() {
  *state_->alive = false;
  state_->ownerChange.disconnect();
  if (state_->owner && gtk_clipboard_get_owner(state_->clipboard) == state_->owner.get())
    gtk_clipboard_clear(state_->clipboard);
}

std::int64_t GtkPasteboard::changeCount() const { return state_->count; }

void GtkPasteboard::onChange(std::function<void()> fn) { state_->changed = std::move(fn); }

void GtkPasteboard::readTargets(std::function<void(std::vector<std::string>)> done) {
  gtk_clipboard_request_targets(state_->clipboard, onTargets,
                                new Request<std::function<void(std::vector<std::string>)>>{state_->alive, std::move(done)});
}

void GtkPasteboard::readText(std::function<void(std::optional<std::string>)> done) {
  gtk_clipboard_request_text(state_->clipboard, onText,
                             new Request<std::function<void(std::optional<std::string>)>>{state_->alive, std::move(done)});
}

void GtkPasteboard::writeText(const std::string& text) { write({{kText, text}}); }

void GtkPasteboard::write(std::vector<PasteboardItem> items) {
  BRIM_ASSERT_MAIN();
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  for (guint i = 0; i < items.size(); ++i) {
    if (items[i].target == kText)
      gtk_target_list_add_text_targets(list, i);
    else
      gtk_target_list_add(list, gdk_atom_intern(items[i].target.c_str(), FALSE), 0, i);
  }
  gint n = 0;
  GtkTargetEntry* table = gtk_target_table_new_from_list(list, &n);
  gtk_target_list_unref(list);
  GObjectPtr<GObject> owner(static_cast<GObject*>(g_object_new(G_TYPE_OBJECT, nullptr)));
  g_object_set_data_full(owner.get(), kItemsKey, new Items(std::move(items)),
                         [](gpointer p) { delete static_cast<Items*>(p); });
  if (gtk_clipboard_set_with_owner(state_->clipboard, table, static_cast<guint>(n), serve, released, owner.get()))
    state_->owner = std::move(owner);
  else
    std::fprintf(stderr, "brimlet: could not take the clipboard\n");
  gtk_target_table_free(table, n);
}

void GtkPasteboard::clear() {
  BRIM_ASSERT_MAIN();
  // X lets a client give up only its own selection.
  if (state_->owner && gtk_clipboard_get_owner(state_->clipboard) == state_->owner.get())
    gtk_clipboard_clear(state_->clipboard);
  state_->owner.reset();
}

}  // namespace brim
