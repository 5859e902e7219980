#pragma once
// The row of tab buttons across the top of every expanded tab but the
// permission page. A plain value built afresh by its parent. Main thread only.
#include "app/AppModel.h"
#include "system/SystemValues.h"
#include "ui/View.h"

#include <optional>

namespace brim {

class TabBarView {
 public:
  TabBarView(AppModel& model, ui::Color accent, bool dropHover, std::optional<BatteryInfo> battery = std::nullopt,
             bool lowBat = false, bool petAttention = false)
      : model_(model), accent_(accent), dropHover_(dropHover), battery_(battery), lowBat_(lowBat), petAttention_(petAttention) {}

  ui::View body() const;
  ui::View homeButton() const;
  ui::View tbButton(const char* symbol, AppView view) const;

 private:
  AppModel& model_;
  ui::Color accent_;
  bool dropHover_;
  std::optional<BatteryInfo> battery_;
  bool lowBat_;  // kept, drawn nowhere: the glyph has its own threshold
  bool petAttention_;
};

}  // namespace brim
