#pragma once
// The text fields of one view tree, by identity: each is made once, by the
// host's hosting when there is one, or as a drawn stand-in, and lives until
// the hosting changes. One field at a time has the focus among stand-ins;
// a stand-in's change rebuilds the hosts that observe this object.
//
// Main thread only.
#include "base/Published.h"
#include "ui/DrawnTextField.h"
#include "ui/TextField.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace brim::ui {

class TextFields : public ObservableObject {
 public:
  // Makes the host's native field for a style; null: a drawn stand-in.
  using Hosting = std::function<std::unique_ptr<TextField>(const TextFieldStyle&)>;

  // Drops the fields made so far: the next builds make them again.
  void setHosting(Hosting hosting);
  // The field with this identity, made on first use with the style.
  TextField& field(const std::string& id, const TextFieldStyle& style);
  TextField* find(const std::string& id) const;
  // The focused stand-in (what tests type into), or null.
  DrawnTextField* focusedStandIn() const;

  // A click in any field (its window should take the keyboard).
  std::function<void()> onFocus;

 private:
  Hosting hosting_;
  std::map<std::string, std::unique_ptr<TextField>> fields_;
};

}  // namespace brim::ui
