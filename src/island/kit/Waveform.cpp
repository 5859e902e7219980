/*
 * Builds the bars from a kept flag that picks their set of heights; appearing or a change of
 * activity sets the flag and asks for a rebuild.
 */
#include "island/kit/Waveform.h"

#include "ui/ViewHost.h"

namespace brim {

using namespace ui;

View Waveform::body() const {
  Color fill = color;
  bool isActive = active;
  return Component([fill, isActive](BuildContext& ctx) {
    bool& on = ctx.state<bool>("on", false);
    std::vector<View> bars;
    for (int i = 0; i < 4; ++i) {
      double h = !isActive ? kRestingHeight : on ? kHeightsOn[i] : kHeightsOff[i];
      bars.push_back(Capsule(fill)
                         .frame(kBarWidth, h)
                         .animation(Animation::easeInOut(duration(i)).repeatForever(true), on ? 1 : 0)
                         .id(std::to_string(i)));
    }
    return HStack(std::move(bars), kSpacing, VAlign::center)
        .frame(std::nullopt, kHeight)
        .onAppear([&on, ctx, isActive]() mutable {
          // The flag starts false, so the first build shows kHeightsOff; turning it on only now
          // gives the animation a change to run on.
          on = isActive;
          ctx.invalidate();
        })
        .onChange(isActive ? 1 : 0, [&on, ctx](double, double now) mutable {
          on = now != 0;
          ctx.invalidate();
        });
  });
}

}  // namespace brim
