/*
 * Places pieces on a game's stage by frame and offset; calque shifts its painter back by that
 * offset, so dessin keeps stage coordinates.
 */
#include "pet/games/Calque.h"

#include <algorithm>

namespace brim {

using namespace ui;

View calque(std::string cle, Rect cadre, std::function<void(Painter&)> dessin) {
  return Canvas(std::move(cle), 1,
                [cadre, dessin = std::move(dessin)](Painter& p, Size, WallTime) {
                  // With cadre.x = 30, stage x = 50 lands at 20 on the canvas.
                  auto origine = p.translate(-cadre.x, -cadre.y);
                  dessin(p);
                })
      .frame(std::max(0.0, cadre.width), std::max(0.0, cadre.height))
      .offset(cadre.x, cadre.y)
      .allowsHitTesting(false);
}

View placer(View v, Point centre, Size size) {
  return v.frame(size.width, size.height).offset(centre.x - size.width / 2, centre.y - size.height / 2);
}

}  // namespace brim
