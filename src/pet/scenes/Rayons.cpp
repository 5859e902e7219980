#include "pet/scenes/Rayons.h"

#include <algorithm>
#include <cmath>

namespace brim {

using namespace ui;

void Rayons::draw(Painter& p, Point c, double opacite) const {
  if (!std::isfinite(t) || !(opacite > 0)) return;
  const double a = std::min(1.0, opacite);
  // Bottom end on the centre; the gradient fades towards the tip.
  const Rect ray{c.x - kRayon.width / 2, c.y - kRayon.height, kRayon.width, kRayon.height};
  const Path shape = Path::capsule(ray);
  const LinearGradient glow{{{0, Color::rgb(1, 0.9, 0.5, 0.8 * a)}, {1, Color::rgb(1, 0.9, 0.5, 0)}},
                            {0, ray.maxY()},
                            {0, ray.minY()}};
  for (int i = 0; i < kRayons; ++i) {
    auto turn = p.rotate(std::fmod(angle(i), 360.0) * M_PI / 180, c);
    p.fill(shape, glow);
  }
}

}  // namespace brim
