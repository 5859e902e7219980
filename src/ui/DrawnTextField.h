#pragma once
// The text field of hosts without native widgets (offscreen renders, test
// hosts): drawn with the view kit, typed into by calls. A click focuses it;
// a focused field shows a caret after its text and takes the typing.
//
// Main thread only.
#include "ui/TextField.h"

#include <functional>
#include <string>

namespace brim::ui {

class DrawnTextField final : public TextField {
 public:
  // changed: the drawn look changed (text, focus), so the host rebuilds.
  DrawnTextField(TextFieldStyle style, std::function<void()> changed);

  View view() override;
  std::string text() const override { return text_; }
  void setText(const std::string& text) override;
  bool focused() const override { return focused_; }

  // What a click does: focuses the field and calls onFocus.
  void click();
  void setFocused(bool focused);
  // Typing while focused: the text goes at the end (line breaks dropped);
  // false when the field does not take it (not focused, not editable).
  bool type(const std::string& typed);
  // Erases the last character (a whole UTF-8 sequence).
  bool backspace();
  // Return while focused: calls onSubmit.
  bool pressReturn();

 private:
  std::string text_;
  bool focused_ = false;
  std::function<void()> changed_;
};

}  // namespace brim::ui
