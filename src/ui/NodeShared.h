/*
 * Gives the node files their common arithmetic and keeps no state between calls. The offset
 * helpers turn an alignment and the free space into a position, which containers use to place
 * children. transformedBounds and intersect carry a leaf's rectangle into host points and cut it
 * to a clip. The mix overloads are chained, each result being the seed of the next, until one
 * number sums up what a leaf draws; the order of the calls is part of that number.
 */
#pragma once
// Helpers the node files share: alignment, geometry, and the digests of what
// a leaf draws. Only the node files (and the host, which gathers where
// branches draw) include this.
#include "ui/NodeBase.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string_view>

namespace brim::ui::nodes {

// 0 is the near edge, 2 the far one, and any other value centres. A child larger than its space
// overhangs evenly: size 20 in space 10 gives -5.
inline double alignOffset(int alignment, double space, double size) {
  return alignment == 0 ? 0 : alignment == 2 ? space - size : (space - size) / 2;
}
inline double hOffset(HAlign a, double space, double size) { return alignOffset(int(a), space, size); }
inline double vOffset(VAlign a, double space, double size) { return alignOffset(int(a), space, size); }

inline Rect aligned(Rect in, Size size, Alignment a) {
  return {in.x + hOffset(a.h, in.width, size.width), in.y + vOffset(a.v, in.height, size.height), size.width, size.height};
}

inline Point anchorPoint(Rect r, UnitPoint a) { return {r.x + a.x * r.width, r.y + a.y * r.height}; }

inline Rect transformedBounds(const Affine& t, Rect r) {
  Point p[4] = {t.apply({r.minX(), r.minY()}), t.apply({r.maxX(), r.minY()}), t.apply({r.minX(), r.maxY()}), t.apply({r.maxX(), r.maxY()})};
  double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
  for (auto& q : p) x0 = std::min(x0, q.x), x1 = std::max(x1, q.x), y0 = std::min(y0, q.y), y1 = std::max(y1, q.y);
  return {x0, y0, x1 - x0, y1 - y0};
}

inline Rect intersect(Rect a, Rect b) {
  double x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  double x1 = std::min(a.maxX(), b.maxX()), y1 = std::min(a.maxY(), b.maxY());
  // Rectangles that do not meet give a size of zero, never a negative one.
  return {x0, y0, std::max(0.0, x1 - x0), std::max(0.0, y1 - y0)};
}

// The drawn_ of a branch that holds a native child (see Node::culled).
inline constexpr Rect kHoldsNative{-1e12, -1e12, 2e12, 2e12};

// Digests of what a leaf draws (see SurveyContext).
inline std::size_t mix(std::size_t h, std::size_t v) { return h ^ (v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2)); }
// Adding 0.0 turns -0.0 into 0.0. The two compare equal but differ in their bits, and would
// otherwise give different digests.
inline std::size_t mix(std::size_t h, double v) { return mix(h, std::size_t(std::bit_cast<std::uint64_t>(v + 0.0))); }
inline std::size_t mix(std::size_t h, std::string_view v) { return mix(h, std::hash<std::string_view>{}(v)); }
inline std::size_t mix(std::size_t h, const Color& c) { return mix(mix(mix(mix(h, c.red), c.green), c.blue), c.alpha); }
inline std::size_t mix(std::size_t h, Rect r) { return mix(mix(mix(mix(h, r.x), r.y), r.width), r.height); }
inline std::size_t mix(std::size_t h, const Paint& paint) {
  h = mix(h, std::size_t(paint.index()));
  if (auto* c = std::get_if<Color>(&paint)) return mix(h, *c);
  auto stops = [&](const std::vector<GradientStop>& list) {
    for (const auto& s : list) h = mix(mix(h, s.location), s.color);
  };
  if (auto* g = std::get_if<LinearGradient>(&paint)) {
    stops(g->stops);
    return mix(mix(mix(mix(h, g->start.x), g->start.y), g->end.x), g->end.y);
  }
  // What is left must be a radial gradient: std::get throws on another kind, so a new kind of
  // paint needs a branch above.
  const auto& g = std::get<RadialGradient>(paint);
  stops(g.stops);
  return mix(mix(mix(mix(h, g.centre.x), g.centre.y), g.startRadius), g.endRadius);
}
inline std::size_t mix(std::size_t h, const Path& path) {
  for (const auto& e : path.elements()) {
    h = mix(h, std::size_t(e.verb));
    for (const Point& q : e.p) h = mix(mix(h, q.x), q.y);
  }
  return h;
}

// How much a transform stretches lengths, at most.
inline double stretch(const Affine& t) { return std::max(std::fabs(t.a) + std::fabs(t.c), std::fabs(t.b) + std::fabs(t.d)); }

}  // namespace brim::ui::nodes
