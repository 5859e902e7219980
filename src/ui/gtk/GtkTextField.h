#pragma once
// A one-line text field for views (a friend code, a room name): a GtkEntry
// placed in the tree as a native child, with callbacks on each edit and on
// Return.
//
// Main thread only.
#include "ui/gtk/GtkHost.h"

#include <functional>
#include <memory>
#include <string>

namespace brim::ui {

class GtkTextField {
 public:
  GtkTextField(GtkHost& host, const std::string& placeholder);
  ~GtkTextField();
  GtkTextField(const GtkTextField&) = delete;
  GtkTextField& operator=(const GtkTextField&) = delete;

  // Put this in the tree with NativeChild(field.native()).
  std::shared_ptr<NativeView> native() const { return child_; }
  std::string text() const;
  void setText(const std::string& text);
  GtkWidget* entry() const { return entry_; }

  std::function<void(const std::string&)> onChange;
  std::function<void()> onSubmit;

 private:
  static void changed(GtkEditable*, gpointer self);
  static void activated(GtkEntry*, gpointer self);

  GtkWidget* entry_;
  std::shared_ptr<GtkNativeChild> child_;
  SignalConnection changed_, activated_;
};

}  // namespace brim::ui
