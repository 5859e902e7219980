#include "pet/scenes/Rayons.h"

#include <cmath>

namespace brim {

using namespace ui;

void Rayons::draw(Painter& p, Point c) const {
  if (!std::isfinite(t)) return;
  // Bottom end on the centre; the gradient fades towards the tip.
  const Rect ray{c.x - kRayon.width / 2, c.y - kRayon.height, kRayon.width, kRayon.height};
  const Path shape = Path::capsule(ray);
  const LinearGradient glow{{{0, Color::rgb(1, 0.9, 0.5, 0.8)}, {1, Color::rgb(1, 0.9, 0.5, 0)}},
                            {0, ray.maxY()},
                            {0, ray.minY()}};
  for (int i = 0; i < kRayons; ++i) {
    auto turn = p.rotate(std::fmod(angle(i), 360.0) * M_PI / 180, c);
    p.fill(shape, glow);
  }
}

}  // namespace brim
