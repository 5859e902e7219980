/*
 * Computes one frame of the shopping trip and paints it. pose() hangs the layout on xp, the pet's
 * horizontal place, and s, its size: the cart is scaled by s and moves with xp, and the articles
 * fly towards it. An article is shown through vols while in the air and through cart.dedans once
 * landed. draw() then paints stall, shadows, flying articles, cart, pet and sparkles in that
 * order, taking the stall from a cached picture because it does not depend on t.
 */
#include "pet/scenes/ScCourses.h"

#include "base/Numbers.h"
#include "pet/scenes/M.h"
#include "pet/scenes/Ombre.h"
#include "pet/scenes/Tourne.h"

#include <cmath>
#include <cstdio>

namespace brim {

using namespace ui;

namespace {

constexpr Color kRose = Color::rgb(0.95, 0.38, 0.40);

LinearGradient metal(Rect r) {
  return LinearGradient::even({Color::rgb(0.92, 0.92, 0.92), Color::rgb(0.62, 0.62, 0.62)}, {0, r.minY()}, {0, r.maxY()});
}

void emoji(Painter& p, std::string_view e, double size, Point centre, double degrees = 0) {
  if (e.empty() || !(size > 0)) return;
  auto turn = p.rotate(radians(degrees), centre);
  p.text(e, TextStyle{Font::system(size)}, centre, UnitPoint::center());
}

}  // namespace

Path Trapeze::path(Rect r) {
  Path p;
  p.moveTo({r.minX(), r.minY()})
      .lineTo({r.maxX(), r.minY()})
      .lineTo({r.maxX() - 0.12 * r.width, r.maxY()})
      .lineTo({r.minX() + 0.12 * r.width, r.maxY()})
      .close();
  return p;
}

void Roue::draw(Painter& p, Rect box) const {
  const Point c{box.midX(), box.midY()};
  const double d = std::min(box.width, box.height);
  p.fill(Path::circle(c, d / 2), Color::rgb(0.2, 0.2, 0.2));
  p.fill(Path::circle(c, std::max(0.0, d / 2 - 3)), Color::rgb(0.6, 0.6, 0.6));
  const Path spoke = Path::capsule({c.x - 0.75, box.minY() + 3, 1.5, std::max(0.0, box.height - 6)});
  for (int i = 0; i < 3; ++i) {
    auto turn = p.rotate(std::fmod(angle + i * M_PI / 3, 2 * M_PI), c);
    p.fill(spoke, Color::rgb(0.3, 0.3, 0.3));
  }
}

// Raises odd articles by a further 0.08 * b and lifts an article by what its bounce still lacks to
// 1. With b = 100, k = 1 and a bounce of 0.5 the shift is -8 - 8 - 6 = -22. An article without a
// bounce value counts as settled.
double Chariot::decalage(int k) const {
  const double rk = k < nRebond ? rebond[k] : 1;
  return -0.08 * b - (k % 2) * 0.08 * b - 0.12 * b * (1 - rk);
}

void Chariot::draw(Painter& p, Point c) const {
  if (!std::isfinite(b) || !(b > 0)) return;
  // 1 the load, overlapping, drawn under the translucent basket
  if (nDedans > 0) {
    const TextStyle style{Font::system(0.36 * b)};
    double widths[kMax];
    // The sum starts with the overlaps, one fewer than the articles. With b = 100 and two articles
    // 36 wide it comes to 60: the first starts at c.x - 30, the second at c.x - 6. widths has kMax
    // entries, so nDedans must not exceed that, which pose() ensures.
    double total = -0.12 * b * (nDedans - 1);
    for (int k = 0; k < nDedans; ++k) total += widths[k] = p.measureText(dedans[k], style).width;
    double x = c.x - total / 2;
    for (int k = 0; k < nDedans; ++k) {
      emoji(p, dedans[k], 0.36 * b, {x + widths[k] / 2, c.y - 0.2 * b + decalage(k)});
      x += widths[k] - 0.12 * b;
    }
  }
  // 2 the basket with its wires, cut to their own trapezoid
  const Rect basket{c.x - 0.65 * b, c.y - 0.3 * b, 1.3 * b, 0.6 * b};
  const Path outline = Trapeze::path(basket);
  p.fill(outline, Color::rgb(0.85, 0.85, 0.85, 0.35));
  p.stroke(outline, metal(basket), 0.05 * b);
  {
    const double ww = 0.018 * b, gap = 0.12 * b, row = 6 * ww + 5 * gap;
    const Rect box{c.x - row / 2, basket.y, row, basket.height};
    auto cut = p.clip(Trapeze::path(box));
    Path wires;
    for (int i = 0; i < 6; ++i) wires.addRect({box.x + i * (ww + gap), box.y, ww, box.height});
    p.fill(wires, Color::rgb(0.75, 0.75, 0.75));
  }
  // 3 the handle, at the back where the pet's hands are
  {
    const Point at{c.x - 0.72 * b, c.y - 0.3 * b};
    auto turn = p.rotate(radians(-20), at);
    p.fill(Path::capsule({at.x - 0.04 * b, at.y - 0.15 * b, 0.08 * b, 0.3 * b}), kRose);
  }
  // 4 the chassis bar
  const Rect bar{c.x - 0.5 * b, c.y + 0.35 * b - 0.02 * b, b, 0.04 * b};
  p.fill(Path::rect(bar), metal(bar));
  // 5 the wheels
  for (int k : {-1, 1})
    Roue{roue}.draw(p, {c.x + 0.38 * b * k - 0.1 * b, c.y + 0.44 * b - 0.1 * b, 0.2 * b, 0.2 * b});
}

ScCourses::Pose ScCourses::pose() const {
  Pose o;
  o.y0 = 0.72 * h;
  o.s = 0.17 * w;
  const double s = o.s, y0 = o.y0;
  const double in = M::ease(M::seg(t, 0.45, 1.9));
  const double out = M::ease(M::seg(t, 4.3, 5.5));
  // The pet goes from 0.2 w to 0.42 w, rests there between the two eased moves, then ends at 0.62
  // w. Both time windows are repeated in walking.
  o.xp = w * (M::lerp(0.2, 0.42, in) + 0.2 * out);
  o.walking = (0.45 < t && t < 1.9) || (4.3 < t && t < 5.5);
  o.bob = o.walking ? std::fabs(std::sin(13 * t)) : 0;
  const bool atStall = 1.9 < t && t < 4.3;
  const bool cheer = t > 5.5;

  o.montres = std::min<int>(kMax, int(articles.size()));
  o.chariot = {o.xp + 0.95 * s, y0 - 0.42 * s - 0.02 * s * o.bob};
  o.cart.b = s;
  // Tied to the distance and not to t, so the wheels stop with the cart.
  o.cart.roue = 4 * o.xp / s;
  for (int i = 0; i < o.montres; ++i) {
    // Flights start 0.42 s apart and last 0.55 s. The fifth runs from 3.68 to 4.23 s, just before
    // the cart leaves at 4.3, so the target stays put during the flights; a larger kMax or a
    // slower pace would break this.
    const double ti = 2 + 0.42 * i;
    const double p = M::seg(t, ti, ti + 0.55);
    Vol& v = o.vols[i];
    v.visible = p > 0 && p < 1;
    v.angle = p * 360;
    v.at = M::arc({0.25 * w, y0 - 0.3 * h}, {o.xp + 0.95 * s, y0 - 0.62 * s}, 0.2 * h, M::easeOut(p));
    // Articles land in index order, so slot k of dedans holds article k and rebond[k] is its
    // bounce, which starts at 2.55 + 0.42 * i, the moment the flight ends.
    if (t > ti + 0.55) o.cart.dedans[o.cart.nDedans++] = articles[i];
    o.cart.rebond[i] = M::spring(M::seg(t, 2.55 + 0.42 * i, 2.95 + 0.42 * i));
  }
  o.cart.nRebond = o.montres;

  Acteur& a = o.acteur;
  a.mood = cheer ? Boule::Mood::excited : atStall ? Boule::Mood::love : Boule::Mood::happy;
  a.arms = cheer ? Boule::Arms::up : Boule::Arms::hug;
  a.look = atStall ? Size{-0.8, 0} : Size{1, 0};
  a.size = s;
  a.pied = {o.xp - 0.05 * s, y0 - 0.12 * s * o.bob};
  // bob runs from 0 to 1, so the squash swings evenly between -0.125 and 0.125 while walking; the
  // cheer's wobble starts at 0 and dies away.
  if (o.walking)
    a.squash = (o.bob - 0.5) * 0.25;
  else if (cheer)
    a.squash = -0.15 * std::sin(14 * (t - 5.5)) * std::exp(-4 * (t - 5.5));
  a.tilt = o.walking ? 6 + 3 * std::sin(13 * t) : 0;
  a.accessoire = accessoire;

  o.etincelles = Etincelles{t, 5.5, {o.xp + 0.9 * s, y0 - 0.9 * s}, 0.8 * s};
  return o;
}

void ScCourses::stand(Painter& p, double sol) const {
  const double cx = 0.25 * w, W = 0.3 * w;
  // 1 posts
  for (int k : {-1, 1})
    p.fill(Path::rect({cx + 0.44 * W * k - 0.006 * w, sol - 0.27 * h - 0.21 * h, 0.012 * w, 0.42 * h}),
           Color::rgb(0.55, 0.40, 0.30));
  // 2 awning: stripes, then the scalloped band, tipped towards us
  {
    const double sh = 0.11 * h, band = W / 12, total = sh + band;
    const Rect box{cx - W / 2, sol - 0.52 * h - total / 2, W, total};
    auto dropped = p.shadow(Color::black(0.2), 2, {0, 2});
    tourne3D(p, radians(-25), {1, 0, 0}, box, UnitPoint::bottom(), 0.5, box.grownBy(0.1 * w), [&](Painter& g) {
      for (int i = 0; i < 6; ++i) {
        const Color c = i % 2 == 0 ? kRose : Color::white();
        g.fill(Path::rect({box.x + i * W / 6, box.y, W / 6 + 0.01, sh}), c);
      }
      auto cut = g.clip(Path::rect({box.x, box.y + sh, W, band}));
      for (int i = 0; i < 6; ++i)
        g.fill(Path::circle({box.x + (i + 0.5) * W / 6, box.y + sh + W / 12}, W / 12),
               i % 2 == 0 ? kRose : Color::white());
    });
  }
  // 3 counter with its lighter top band
  {
    const Rect counter{cx - 0.475 * W, sol - 0.10 * h - 0.06 * h, 0.95 * W, 0.12 * h};
    const Path shape = Path::roundedRect(counter, 3);
    p.fill(shape, Color::rgb(0.72, 0.52, 0.36));
    // Keeps the square-cornered band within the counter's rounded corners.
    auto cut = p.clip(shape);
    p.fill(Path::rect({counter.x, counter.y, counter.width, 0.025 * h}), Color::rgb(0.82, 0.62, 0.44));
  }
  // 4 produce
  {
    static constexpr std::string_view kProduce[] = {"🥕", "🍅", "🥬", "🍓"};
    const TextStyle style{Font::system(0.045 * w)};
    double widths[4], total = 3 * 0.004 * w;
    for (int i = 0; i < 4; ++i) total += widths[i] = p.measureText(kProduce[i], style).width;
    double x = cx - total / 2;
    for (int i = 0; i < 4; ++i) {
      emoji(p, kProduce[i], 0.045 * w, {x + widths[i] / 2, sol - 0.19 * h});
      x += widths[i] + 0.004 * w;
    }
  }
}

void ScCourses::draw(Painter& p) const {
  if (!std::isfinite(w) || !(w > 0)) return;
  const Pose o = pose();
  {
    // The stall is still: one picture per size.
    char key[48];
    // The key holds the two sizes the stall depends on, y0 being derived from h. If stand() comes
    // to use another changing value, that value must go into the key, or an outdated picture is
    // shown.
    std::snprintf(key, sizeof key, "courses.stand|%.5g|%.5g", w, h);
    p.cached(key, {0, 0, w, h}, [&](Painter& g) { stand(g, o.y0); });
  }
  Ombre{o.xp + 0.95 * o.s, o.y0 + 2, 1.2 * o.s}.draw(p);
  Ombre{o.xp, o.y0 + 2, 0.8 * o.s}.draw(p);
  // Painted before the cart, so an article drops in behind the translucent basket.
  for (int i = 0; i < o.montres; ++i)
    if (o.vols[i].visible) emoji(p, articles[i], 0.42 * o.s, o.vols[i].at, o.vols[i].angle);
  o.cart.draw(p, o.chariot);
  o.acteur.draw(p);
  o.etincelles.draw(p);
}

}  // namespace brim
