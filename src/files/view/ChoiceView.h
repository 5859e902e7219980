#pragma once
// Asks how to share the current file: the desktop's share (a tile named
// after where it sends, see ShareLabel) or the drop tab (tile "VeyDrop"). The file leaves the shelf only once a
// share has handed it over. Main thread only.
#include "base/Geometry.h"
#include "ui/Color.h"
#include "ui/View.h"

#include <functional>
#include <optional>
#include <string>

namespace brim {

class ShareService;

struct ChoiceInputs {
  Size size;
  ui::Color accent;
  // The shelf's current file (selected, else newest), and taking it off.
  std::function<std::optional<std::string>()> droppedURL;
  std::function<void()> clearDroppedURL;
  // Switches the island to home or to the drop tab.
  std::function<void()> showHome;
  std::function<void()> showDrop;
  ShareService* share = nullptr;  // none: the share tile is drawn disabled
};

class ChoiceView {
 public:
  explicit ChoiceView(ChoiceInputs in) : in_(std::move(in)) {}
  ui::View body() const;
  // The share tile's action.
  void shareAirDrop() const;

 private:
  ChoiceInputs in_;
};

}  // namespace brim
