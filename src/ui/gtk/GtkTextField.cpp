/*
 * Wraps a GTK entry as a native child of the view tree, so the toolkit does the text editing and
 * the tree does the placing. The constructor sets up the entry from the style, applies its CSS,
 * then connects the signals. User input comes back through static handlers that recover the field
 * from their data pointer and call whichever callbacks are set. The entry itself holds the text,
 * so no second copy can drift from it.
 */
#include "ui/gtk/GtkTextField.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace brim::ui {

namespace {

// Clamping comes before rounding, so an out-of-range 1.2 gives 255, and 0.5 gives 127.5, which
// rounds to 128.
int channel(double c) { return int(std::lround(std::clamp(c, 0.0, 1.0) * 255)); }

std::string cssColor(Color c) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "rgba(%d,%d,%d,%.3f)", channel(c.red), channel(c.green), channel(c.blue),
                std::clamp(c.alpha, 0.0, 1.0));
  return buf;
}

}  // namespace

GtkTextField::GtkTextField(GtkHost& host, const std::string& placeholder)
    : GtkTextField(host.nativeLayer(), TextFieldStyle{placeholder}) {}

// The style is moved into the base class, so the body must read style_; the parameter is already
// emptied.
GtkTextField::GtkTextField(GtkWidget* layer, TextFieldStyle style) : TextField(std::move(style)), entry_(sunk(gtk_entry_new())) {
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry_.get()), style_.placeholder.c_str());
  gtk_entry_set_has_frame(GTK_ENTRY(entry_.get()), FALSE);
  // The tree gives the width: the entry asks for none of its own.
  gtk_entry_set_width_chars(GTK_ENTRY(entry_.get()), 1);
  gtk_editable_set_editable(GTK_EDITABLE(entry_.get()), style_.editable);
  // The placeholder follows the same alignment as the text.
  gtk_entry_set_alignment(GTK_ENTRY(entry_.get()), style_.alignment == TextAlignment::center     ? 0.5f
                                                   : style_.alignment == TextAlignment::trailing ? 1.0f
                                                                                                : 0.0f);
  applyStyle();
  // The handlers hold a raw `this`: they are disconnected in the destructor.
  changed_ = SignalConnection(entry_.get(), "changed", G_CALLBACK(changed), this);
  activated_ = SignalConnection(entry_.get(), "activate", G_CALLBACK(activated), this);
  pressed_ = SignalConnection(entry_.get(), "button-press-event", G_CALLBACK(pressed), this);
  child_ = std::make_shared<GtkNativeChild>(layer, entry_.get());
}

// Handlers go first: a shared pointer handed out by native() can outlive this field, and a later
// signal would reach a dead object.
GtkTextField::~GtkTextField() {
  changed_.disconnect();
  activated_.disconnect();
  pressed_.disconnect();
  child_.reset();
}

void GtkTextField::applyStyle() {
  // Sizes in px: the tree's points are the window's pixels.
  char css[512];
  std::snprintf(css, sizeof css,
                "entry { background: transparent; background-image: none; border: none; box-shadow: none; "
                "outline: none; padding: 0; margin: 0; min-height: 0; font-family: %s; "
                "font-size: %.1fpx; font-weight: %d; color: %s; caret-color: %s; } "
                "entry selection { background-color: rgba(255,255,255,0.3); }",
                style_.font.monospaced ? "Noto Sans Mono, Noto Mono, DejaVu Sans Mono, monospace" : "Inter, sans-serif",
                style_.font.size, style_.font.weight, cssColor(style_.color).c_str(), cssColor(style_.color).c_str());
  css_.reset(gtk_css_provider_new());
  gtk_css_provider_load_from_data(css_.get(), css, -1, nullptr);
  // Added to this entry's own style context, so the "entry" rules reach no other entry in the
  // program.
  gtk_style_context_add_provider(gtk_widget_get_style_context(entry_.get()), GTK_STYLE_PROVIDER(css_.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

View GtkTextField::view() {
  const double h = style_.lineHeight();
  // The height is pinned to one line by giving h twice, while the width may stretch from 0 without
  // limit.
  return NativeChild(child_).frame(FlexFrame{0, kUnbounded, h, h, Alignment::leading()});
}

std::string GtkTextField::text() const { return gtk_entry_get_text(GTK_ENTRY(entry_.get())); }

void GtkTextField::setText(const std::string& text) {
  if (text == this->text()) return;
  // GTK emits "changed" before gtk_entry_set_text returns, so the flag keeps onChange for the
  // user's edits only.
  setting_ = true;
  gtk_entry_set_text(GTK_ENTRY(entry_.get()), text.c_str());
  setting_ = false;
}

// True only while the window has the keyboard focus too.
bool GtkTextField::focused() const { return gtk_widget_has_focus(entry_.get()); }

void GtkTextField::changed(GtkEditable*, gpointer self) {
  auto* f = static_cast<GtkTextField*>(self);
  if (!f->setting_ && f->onChange) f->onChange(f->text());
}

void GtkTextField::activated(GtkEntry*, gpointer self) {
  auto* f = static_cast<GtkTextField*>(self);
  if (f->onSubmit) f->onSubmit();
}

gboolean GtkTextField::pressed(GtkWidget*, GdkEventButton* e, gpointer self) {
  auto* f = static_cast<GtkTextField*>(self);
  // Runs before the entry's own press handling, so focused() may still be false here. The event
  // type is not checked: a double click calls onFocus more than once.
  if (e->button == 1 && f->onFocus) f->onFocus();
  return FALSE;  // the entry still places the cursor
}

}  // namespace brim::ui
