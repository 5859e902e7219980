#pragma once
// The pet tab: the island's tab row on top, the pet panel below in what the
// row leaves. A value built afresh by the island. Main thread only.
#include "base/Geometry.h"
#include "island/state/IslandState.h"
#include "pet/model/NuveloFoyer.h"
#include "system/SystemValues.h"
#include "ui/Color.h"
#include "ui/View.h"

#include <optional>

namespace brim {

struct NuveloViewInputs {
  IslandState& island;
  NuveloFoyer& foyer;
  ui::Color accent;
  std::optional<BatteryInfo> battery;
  std::optional<ui::View> petButton;  // the tab row's pet button, when shown
  Size size;
};

class NuveloView {
 public:
  explicit NuveloView(NuveloViewInputs in) : in_(std::move(in)) {}
  ui::View body() const;

 private:
  NuveloViewInputs in_;
};

}  // namespace brim
