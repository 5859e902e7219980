#include "pet/scenes/SceneAnimee.h"

#include "pet/scenes/SceneFrame.h"
#include "ui/ViewHost.h"

namespace brim {

using namespace ui;

View SceneAnimee::body() const {
  const double w = width;
  return Component([spec = spec, w](BuildContext& ctx) {
           const double t = Seconds(ctx.date() - spec.debut).count();
           const double D = duree(spec.kind).count();
           // Frames while the scene plays; a scene still to come wakes at its start.
           if (t < 0)
             ctx.host().requestFrameAt(ctx.now() - t);
           else if (t < D)
             ctx.host().requestFrameAt(ctx.now());
           return Canvas([spec, w, t](Painter& p, Size, WallTime) { SceneFrame{spec, t, w}.draw(p); });
         })
      .frame(w, SceneFrame::ratio * w)
      .allowsHitTesting(false);
}

}  // namespace brim
