/*
 * Stacks the tab row and the pet panel without a gap, in a frame of the given size. The battery
 * reading also decides the row's low-battery look.
 */
#include "pet/panel/NuveloView.h"

#include "island/kit/TabBarView.h"
#include "pet/panel/NuveloPanneau.h"

namespace brim {

ui::View NuveloView::body() const {
  const bool low = NuveloPanneau::lowBat(in_.battery);
  ui::View row = TabBarView(in_.island, in_.accent, DropHint::hidden, in_.battery, low ? LowBattery::yes : LowBattery::no,
                            in_.petButton)
                     .body();
  return ui::VStack({row, NuveloPanneau(in_.foyer).body()}, 0).frame(in_.size.width, in_.size.height);
}

}  // namespace brim
