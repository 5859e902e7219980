#include "ui/gtk/GtkTextField.h"

namespace brim::ui {

GtkTextField::GtkTextField(GtkHost& host, const std::string& placeholder) : entry_(gtk_entry_new()) {
  g_object_ref_sink(entry_);
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry_), placeholder.c_str());
  gtk_entry_set_has_frame(GTK_ENTRY(entry_), FALSE);
  // The handlers hold a raw `this`: they are disconnected in the destructor.
  changed_ = SignalConnection(entry_, "changed", G_CALLBACK(changed), this);
  activated_ = SignalConnection(entry_, "activate", G_CALLBACK(activated), this);
  child_ = std::make_shared<GtkNativeChild>(host, entry_);
}

GtkTextField::~GtkTextField() {
  changed_.disconnect();
  activated_.disconnect();
  child_.reset();
  g_object_unref(entry_);
}

std::string GtkTextField::text() const { return gtk_entry_get_text(GTK_ENTRY(entry_)); }

void GtkTextField::setText(const std::string& text) { gtk_entry_set_text(GTK_ENTRY(entry_), text.c_str()); }

void GtkTextField::changed(GtkEditable*, gpointer self) {
  auto* f = static_cast<GtkTextField*>(self);
  if (f->onChange) f->onChange(f->text());
}

void GtkTextField::activated(GtkEntry*, gpointer self) {
  auto* f = static_cast<GtkTextField*>(self);
  if (f->onSubmit) f->onSubmit();
}

}  // namespace brim::ui
