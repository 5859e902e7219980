/*
 * Keeps a field's text and focus, and builds its look from them in view(). Typing and backspace
 * edit text_, then call changed_ so that the host can rebuild, then onChange with the new text.
 * setText and setFocused report through changed_ alone, and only on a real change. Every callback
 * may be unset.
 */
#include "ui/DrawnTextField.h"

#include <cmath>

namespace brim::ui {

namespace {

constexpr double kPlaceholderOpacity = 0.35;
constexpr double kCaretWidth = 1;

}  // namespace

// Rounded up to a whole number: a font size of 13 gives 16.25, so 17.
double TextFieldStyle::lineHeight() const { return std::ceil(font.size * 1.25); }

DrawnTextField::DrawnTextField(TextFieldStyle style, std::function<void()> changed)
    : TextField(std::move(style)), changed_(std::move(changed)) {}

View DrawnTextField::view() {
  const double h = style_.lineHeight();
  const bool empty = text_.empty();
  const Color dim = style_.color.opacity(kPlaceholderOpacity);
  View shown = Text(empty ? style_.placeholder : text_, TextStyle{style_.font, empty ? dim : style_.color, 1}).tag("textField.text");
  std::vector<View> row;
  const bool caret = focused_ && style_.editable;
  // The caret marks where typing will go: before the placeholder in an empty field, after the text
  // otherwise.
  if (caret && empty) row.push_back(Rectangle(style_.color).frame(kCaretWidth, h - 2).tag("textField.caret"));
  row.push_back(shown);
  if (caret && !empty) row.push_back(Rectangle(style_.color).frame(kCaretWidth, h - 2).tag("textField.caret"));
  // The registry that made this field outlives the hosts that draw it.
  const Alignment across = style_.alignment == TextAlignment::center     ? Alignment::center()
                           : style_.alignment == TextAlignment::trailing ? Alignment::trailing()
                                                                        : Alignment::leading();
  return HStack(std::move(row), 0)
      .frame(FlexFrame{0, kUnbounded, h, h, across})
      .clipped()
      .contentShape(Shape::rect())
      .onTapGesture([this] { click(); })
      .accessibilityLabel(empty ? style_.placeholder : text_);
}

void DrawnTextField::setText(const std::string& text) {
  if (text == text_) return;
  text_ = text;
  if (changed_) changed_();
}

void DrawnTextField::click() {
  // Focus is set first, so onFocus already finds focused() true. It runs on every click, even when
  // the field had the focus.
  setFocused(true);
  if (onFocus) onFocus();
}

void DrawnTextField::setFocused(bool focused) {
  if (focused == focused_) return;
  focused_ = focused;
  if (changed_) changed_();
}

bool DrawnTextField::type(const std::string& typed) {
  if (!focused_ || !style_.editable) return false;
  std::string kept;
  for (char c : typed)
    if (c != '\n' && c != '\r') kept += c;
  // Input of nothing but line breaks is taken, yet changes nothing, so no callback runs.
  if (kept.empty()) return true;
  text_ += kept;
  if (changed_) changed_();
  if (onChange) onChange(text_);
  return true;
}

bool DrawnTextField::backspace() {
  if (!focused_ || !style_.editable || text_.empty()) return false;
  // For "aé" (bytes 61 C3 A9) end starts at A9, steps back to C3, and the erase leaves "a".
  std::size_t end = text_.size() - 1;
  // Back over continuation bytes to the sequence's first byte.
  while (end > 0 && (static_cast<unsigned char>(text_[end]) & 0xC0) == 0x80) --end;
  text_.erase(end);
  if (changed_) changed_();
  if (onChange) onChange(text_);
  return true;
}

bool DrawnTextField::pressReturn() {
  // Focus is enough here: a field that is not editable submits too, as does an empty one.
  if (!focused_) return false;
  if (onSubmit) onSubmit();
  return true;
}

}  // namespace brim::ui
