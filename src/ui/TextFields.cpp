/*
 * Keeps one text field per identity, made on first request and reused by later builds; changing
 * the hosting destroys them all, so references from field() or find() end there.
 */
#include "ui/TextFields.h"

namespace brim::ui {

void TextFields::setHosting(Hosting hosting) {
  hosting_ = std::move(hosting);
  fields_.clear();
  objectWillChange.emit();
}

TextField& TextFields::field(const std::string& id, const TextFieldStyle& style) {
  auto it = fields_.find(id);
  // A field that exists keeps its first style; the one passed now is ignored.
  if (it != fields_.end()) return *it->second;
  std::unique_ptr<TextField> made = hosting_ ? hosting_(style) : nullptr;
  // The fields live in this object: their callbacks may use it.
  if (!made) made = std::make_unique<DrawnTextField>(style, [this] { objectWillChange.emit(); });
  TextField* raw = made.get();
  made->onFocus = [this, raw] {
    for (auto& [key, other] : fields_)
      if (other.get() != raw)
        if (auto* drawn = dynamic_cast<DrawnTextField*>(other.get())) drawn->setFocused(false);
    if (onFocus) onFocus();
  };
  return *fields_.emplace(id, std::move(made)).first->second;
}

TextField* TextFields::find(const std::string& id) const {
  auto it = fields_.find(id);
  return it == fields_.end() ? nullptr : it->second.get();
}

DrawnTextField* TextFields::focusedStandIn() const {
  for (const auto& [key, f] : fields_)
    if (auto* drawn = dynamic_cast<DrawnTextField*>(f.get()); drawn && drawn->focused()) return drawn;
  return nullptr;
}

}  // namespace brim::ui
