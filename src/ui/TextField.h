#pragma once
// A one-line text field in the view tree. The host decides what it is: a
// native entry on screen (gtk/GtkTextField), a drawn stand-in offscreen and
// in tests (DrawnTextField). Views get fields from TextFields by identity,
// so a field keeps its text, selection and focus across builds.
//
// Main thread only.
#include "ui/Color.h"
#include "ui/Text.h"
#include "ui/View.h"

#include <functional>
#include <string>

namespace brim::ui {

struct TextFieldStyle {
  std::string placeholder = {};
  Font font = Font::system(11);
  Color color = Color::white();
  // False: the text can be selected and copied, not changed.
  bool editable = true;
  // Where the text and the placeholder sit across the field's width.
  TextAlignment alignment = TextAlignment::leading;
  bool operator==(const TextFieldStyle&) const = default;

  // The field's height: one line of its font.
  double lineHeight() const;
};

class TextField {
 public:
  explicit TextField(TextFieldStyle style) : style_(std::move(style)) {}
  virtual ~TextField() = default;
  TextField(const TextField&) = delete;
  TextField& operator=(const TextField&) = delete;

  // The field in the tree: the width it is offered, one line high, no
  // background of its own (the view around it draws one).
  virtual View view() = 0;
  virtual std::string text() const = 0;
  // Sets the text as a binding does: onChange is not called.
  virtual void setText(const std::string& text) = 0;
  virtual bool focused() const = 0;
  const TextFieldStyle& style() const { return style_; }

  // The user changed the text (not setText).
  std::function<void(const std::string&)> onChange;
  // Return in the field.
  std::function<void()> onSubmit;
  // A click in the field: its window should take the keyboard.
  std::function<void()> onFocus;

 protected:
  TextFieldStyle style_;
};

}  // namespace brim::ui
