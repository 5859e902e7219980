#pragma once
// A one-line text field for views (a friend code, a room name): a GtkEntry
// placed in the tree as a native child, styled from the field's style (no
// frame, no background: the view around it draws one), with callbacks on
// each edit, on Return and on a click in it.
//
// Main thread only.
#include "ui/TextField.h"
#include "ui/gtk/GtkHost.h"

#include <functional>
#include <memory>
#include <string>

namespace brim::ui {

class GtkTextField final : public TextField {
 public:
  GtkTextField(GtkHost& host, const std::string& placeholder);
  // layer: the host's layer of native children.
  GtkTextField(GtkWidget* layer, TextFieldStyle style);
  ~GtkTextField() override;

  View view() override;
  std::string text() const override;
  void setText(const std::string& text) override;
  bool focused() const override;

  // Put this in the tree with NativeChild(field.native()), or use view().
  std::shared_ptr<NativeView> native() const { return child_; }
  GtkWidget* entry() const { return entry_.get(); }

 private:
  static void changed(GtkEditable*, gpointer self);
  static void activated(GtkEntry*, gpointer self);
  static gboolean pressed(GtkWidget*, GdkEventButton*, gpointer self);
  void applyStyle();

  GObjectPtr<GtkWidget> entry_;
  std::shared_ptr<GtkNativeChild> child_;
  GObjectPtr<GtkCssProvider> css_;
  SignalConnection changed_, activated_, pressed_;
  bool setting_ = false;
};

}  // namespace brim::ui
