#include "pet/scenes/Tourne.h"

#include <cmath>

namespace brim {

using namespace ui;

void tourne3D(Painter& p, double radians, Axis3D axis, Rect bounds, UnitPoint anchor, double perspective, Rect garde,
              const std::function<void(Painter&)>& contenu) {
  if (!(std::fabs(radians) >= 1e-9)) {
    // Upright (or an angle that is no angle): nothing to warp or cut.
    if (std::isfinite(radians)) contenu(p);
    return;
  }
  auto group = p.layer();
  {
    auto turn = p.rotation3D(radians, axis, bounds, anchor, perspective);
    contenu(p);
  }
  // Everything outside the kept rectangle, as four bands.
  constexpr double far = 1e5;
  p.erase(Path::rect({-far, -far, 2 * far, garde.minY() + far}));
  p.erase(Path::rect({-far, garde.maxY(), 2 * far, far}));
  p.erase(Path::rect({-far, garde.minY(), garde.minX() + far, garde.height}));
  p.erase(Path::rect({garde.maxX(), garde.minY(), far, garde.height}));
}

}  // namespace brim
