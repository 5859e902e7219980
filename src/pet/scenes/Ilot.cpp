/*
 * Paints the island back to front, so the floor hides the upper part of the earth. draw() rejects
 * unusable widths, then hands the layers to p.cached() around the origin and places the picture by
 * a translation. Within it, drawLayers() has motif() fill a full square, which is clipped to a
 * circle before a 3-D turn flattens it. Patterns may therefore run past that circle, and their
 * irregularities come from M::r, so a redrawn picture matches the previous one.
 */
#include "pet/scenes/Ilot.h"

#include "pet/scenes/M.h"
#include "pet/scenes/Tourne.h"

#include <cmath>
#include <cstdio>

namespace brim {

using namespace ui;

namespace {

constexpr double kFloorTurn = 69 * M_PI / 180;
constexpr double kFloorPerspective = 0.35;

}  // namespace

Ilot::Couleurs Ilot::couleurs(Sol sol) {
  switch (sol) {
    case Sol::marche: return {Color::rgb(0.93, 0.85, 0.72), Color::rgb(0.86, 0.76, 0.62), Color::rgb(0.62, 0.48, 0.36)};
    case Sol::bain: return {Color::rgb(0.86, 0.94, 0.98), Color::rgb(0.62, 0.82, 0.92), Color::rgb(0.42, 0.62, 0.74)};
    case Sol::cuisine: return {Color::rgb(0.96, 0.93, 0.86), Color::rgb(0.36, 0.40, 0.47), Color::rgb(0.45, 0.36, 0.30)};
    case Sol::salon: return {Color::rgb(0.85, 0.66, 0.47), Color::rgb(0.76, 0.56, 0.39), Color::rgb(0.50, 0.36, 0.26)};
    case Sol::jardin: return {Color::rgb(0.55, 0.80, 0.42), Color::rgb(0.47, 0.72, 0.36), Color::rgb(0.50, 0.36, 0.25)};
    case Sol::fete: return {Color::rgb(0.55, 0.42, 0.85), Color::rgb(0.45, 0.33, 0.75), Color::rgb(0.32, 0.22, 0.55)};
  }
  // Reached only by a value outside the enumerators. The call ends at once, because the `marche`
  // case returns directly.
  return couleurs(Sol::marche);
}

const char* Ilot::nom(Sol sol) {
  switch (sol) {
    case Sol::marche: return "marche";
    case Sol::bain: return "bain";
    case Sol::cuisine: return "cuisine";
    case Sol::salon: return "salon";
    case Sol::jardin: return "jardin";
    case Sol::fete: return "fete";
  }
  return "";
}

void Ilot::motif(Painter& p, Sol sol, Rect sq) {
  const Couleurs k = couleurs(sol);
  const double s = sq.width, x0 = sq.x, y0 = sq.y;
  p.fill(Path::rect(sq), k.base);
  switch (sol) {
    case Sol::marche: {
      // Cobbles in running bond.
      const double c = s / 10;
      for (int j = 0; j < 10; ++j) {
        const double shift = (j % 2) ? c : 0;
        // Cobbles are 2c wide and odd rows shift by c, so the row starts one cobble early to fill
        // the gap on the left. For s = 100, i = -1 spans -10 to 10 in an odd row; the clip cuts
        // what sticks out.
        for (int i = -1; i <= 5; ++i) {
          Rect r{x0 + 2 * c * i + shift + 1.5, y0 + j * c + 1.5, 2 * c - 3, c - 3};
          p.fill(Path::roundedRect(r, 0.2 * c), M::r(i, j) > 0.5 ? k.motif : k.motif.opacity(0.7));
        }
      }
      break;
    }
    case Sol::bain:
    case Sol::cuisine: {
      const int n = sol == Sol::bain ? 9 : 8;
      const double c = s / n;
      Path tiles;
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
          if ((i + j) % 2 == 0) tiles.addRect({x0 + i * c, y0 + j * c, c, c});
      p.fill(tiles, k.motif);
      break;
    }
    case Sol::salon: {
      const double pl = s / 7;
      for (int i = 0; i < 7; ++i) {
        // Planks are 2 shorter than their spacing, which lets the base colour show as a joint; on
        // even planks it blends with the plank itself.
        p.fill(Path::rect({x0, y0 + i * pl, s, pl - 2}), (i % 2) ? k.motif : k.base);
        p.fill(Path::rect({x0 + M::r(i, 3) * s, y0 + i * pl, 2, pl}), Color::black(0.12));
      }
      break;
    }
    case Sol::jardin: {
      const double b = s / 8;
      Path furrows;
      for (int i = 0; i < 8; i += 2) furrows.addRect({x0, y0 + i * b, s, b});
      p.fill(furrows, k.motif);
      Path blades;
      for (int i = 0; i < 60; ++i) {
        Point a{x0 + M::r(i, 1) * s, y0 + M::r(i, 2) * s};
        blades.moveTo(a).lineTo({a.x + 2, a.y - 7});
      }
      p.stroke(blades, Color::rgb(0.32, 0.6, 0.27, 0.7), 2);
      break;
    }
    case Sol::fete: {
      const Point c{x0 + s / 2, y0 + s / 2};
      Path wedges;
      for (int i = 0; i < 16; ++i) {
        // Wedges start every π/8 but are only π/16 wide, so the motif and the base colour
        // alternate in equal sectors.
        const double a0 = i * M_PI / 8, a1 = a0 + M_PI / 16;
        // The arc as a few chords: at radius s they lie outside the clip.
        wedges.moveTo(c);
        for (int step = 0; step <= 4; ++step) {
          double a = a0 + (a1 - a0) * step / 4;
          wedges.lineTo({c.x + std::cos(a) * s / std::cos(M_PI / 32), c.y + std::sin(a) * s / std::cos(M_PI / 32)});
        }
        wedges.close();
      }
      p.fill(wedges, k.motif);
      break;
    }
  }
}

void Ilot::drawLayers(Painter& p, Point o) const {
  const Couleurs k = couleurs(sol);
  const double T = epaisseur(), D = cote();
  // 1 shadow
  {
    auto soft = p.blur(0.04 * w);
    p.fill(Path::ellipse({o.x - 0.4 * w, o.y + D + 0.55 * T - 0.25 * T, 0.8 * w, 0.5 * T}), Color::black(0.28));
  }
  // 2 underside
  Rect under{o.x - w / 2, o.y + D - T / 2, w, T};
  p.fill(Path::ellipse(under),
         LinearGradient::even({k.terre, k.terre.opacity(0.75)}, {0, under.minY()}, {0, under.maxY()}));
  // 3 side band
  Rect band{o.x - w / 2, o.y + D / 2 - D / 2, w, D};
  p.fill(Path::rect(band), LinearGradient::even({k.terre.opacity(0.95), k.terre}, {band.minX(), 0}, {band.maxX(), 0}));
  // 4 floor: the pattern on a w-square, clipped to its circle, turned flat
  {
    const Rect sq{o.x - w / 2, o.y - w / 2, w, w};
    // Kept from a point above the turned square's far edge (in perspective
    // it lands 0.155 w above the centre, not 0.18 w): the turn brings a row
    // of the floor back as a streak just under 0.18 w, which a looser cut
    // would leave across the top of the stage.
    const double far = tourne3DPoint({o.x, sq.y}, kFloorTurn, {1, 0, 0}, {o.x, o.y}, kFloorPerspective, w).y;
    // Must use the same turn, pivot and perspective as the tourne3D call below, or the cut no
    // longer matches the edge. For w = 250 the edge lies about 38.8 above the centre and the cut
    // about 39.8, still short of the streak near 45.
    const double top = std::isfinite(far) ? far - 1 : o.y - 0.2 * w;
    const Rect band{sq.x - 1, top, w + 2, o.y + 0.2 * w - top};
    tourne3D(p, kFloorTurn, {1, 0, 0}, sq, UnitPoint::center(), kFloorPerspective, band, [&](Painter& g) {
      {
        // The inner block ends the clip before the rim is stroked. The rim is inset by half its
        // width instead, so its outer edge falls on the circle.
        auto inside = g.clip(Path::ellipse(sq));
        motif(g, sol, sq);
      }
      const double lw = 0.008 * w;
      g.stroke(Path::ellipse(sq.insetBy(lw / 2, lw / 2)), Color::white(0.35), lw);
    });
  }
  // 5 sheen
  Rect top{o.x - w / 2, o.y - T / 2, w, T};
  p.fill(Path::ellipse(top), RadialGradient{{{0, Color::white(0.22)}, {1, Color::white(0)}},
                                            {top.x + 0.35 * w, top.y + 0.3 * T},
                                            0,
                                            0.5 * w});
}

void Ilot::draw(Painter& p, Point centre) const {
  if (!std::isfinite(w) || !(w > 0)) return;
  // The floor's square must fit whole before its turn flattens it; the
  // shadow's blur reaches below the frame.
  const double T = epaisseur(), D = cote();
  // The bottom follows the shadow: its ellipse ends at D + 0.8 T, and 0.12 w adds three times the
  // 0.04 w blur. Changing either in drawLayers() means changing this box too.
  Rect box{-w / 2 - 0.1 * w, -w / 2, 1.2 * w, w / 2 + D + 0.8 * T + 0.12 * w};
  char key[48];
  // The key must name everything that alters the picture. Position stays out of it because the
  // translation handles that, so moving the island reuses the same entry.
  std::snprintf(key, sizeof key, "ilot|%d|%.6g", int(sol), w);
  auto at = p.translate(centre.x, centre.y);
  p.cached(key, box, [&](Painter& g) { drawLayers(g, {0, 0}); });
}

}  // namespace brim
