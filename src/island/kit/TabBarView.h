#pragma once
// The row of tab buttons across the top of every expanded tab but the
// permission page. A plain value built afresh by its parent. Main thread only.
#include "island/state/IslandState.h"
#include "system/SystemValues.h"
#include "ui/View.h"

#include <optional>

namespace brim {

// "Lâcher ici" at the end of the row while a file is dragged over the island.
enum class DropHint { hidden, shown };
// The battery at 15 % or less and not charging.
enum class LowBattery { no, yes };

class TabBarView {
 public:
  // petButton: the pet tab's button, placed after the drop tab when given.
  // lowBat is taken and drawn nowhere: the battery glyph has its own threshold.
  TabBarView(IslandState& island, ui::Color accent, DropHint dropHint, std::optional<BatteryInfo> battery = std::nullopt,
             [[maybe_unused]] LowBattery lowBat = LowBattery::no, std::optional<ui::View> petButton = std::nullopt)
      : island_(island), accent_(accent), dropHint_(dropHint), battery_(battery), petButton_(std::move(petButton)) {}

  ui::View body() const;
  ui::View homeButton() const;
  ui::View tbButton(const char* symbol, AppView view) const;

 private:
  IslandState& island_;
  ui::Color accent_;
  DropHint dropHint_;
  std::optional<BatteryInfo> battery_;
  std::optional<ui::View> petButton_;
};

}  // namespace brim
