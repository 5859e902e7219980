/*
 * Builds outlines as a list of move, line, curve and close elements, and turns that list into
 * Cairo calls or into straight segments. The shape builders go through the same few drawing verbs,
 * so a path that is not empty begins with a move. Length trimming and hit testing both work on
 * flattened polylines, while drawing hands the curves to Cairo unflattened. Shapes wrap these
 * builders in functions that compute the outline once a rectangle is given.
 */
#include "ui/Path.h"

#include <cairo.h>

#include <cmath>

namespace brim::ui {

namespace {

// A cubic's handle length for a quarter circle, as a fraction of the radius.
constexpr double kCircleHandle = 0.5522847498;
// Continuous corners start further along each edge and bend more gently.
constexpr double kContinuousExtent = 1.528665;
// Measured from the corner as a fraction of the extent, unlike kCircleHandle, which runs from the
// curve's end towards the corner.
constexpr double kContinuousHandle = 0.19;
// Straight pieces per curve when flattening. It sets the precision and cost of trimmed() and
// contains(); apply() does not use it.
constexpr int kCurveSegments = 16;

Point lerp(Point a, Point b, double t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

// Bernstein form: the four weights sum to 1, so t = 0 gives p0 and t = 1 gives p3.
Point cubicAt(Point p0, Point c1, Point c2, Point p3, double t) {
  double u = 1 - t;
  double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
  return {a * p0.x + b * c1.x + c * c2.x + d * p3.x, a * p0.y + b * c1.y + c * c2.y + d * p3.y};
}

// The path as closed-or-open polylines.
struct Polyline {
  std::vector<Point> points;
  bool closed = false;
};

// Each move opens a polyline, even if nothing follows it, so callers must cope with a single
// point.
std::vector<Polyline> flatten(const std::vector<Path::Element>& elements) {
  std::vector<Polyline> out;
  Point cur{}, start{};
  // Drawing on after a close starts a new polyline at cur, which the close has set back to the
  // subpath's start.
  auto ensure = [&] {
    if (out.empty() || out.back().closed) out.push_back({{cur}, false});
  };
  for (const auto& e : elements) {
    switch (e.verb) {
      case Path::Verb::move:
        out.push_back({{e.p[0]}, false});
        cur = start = e.p[0];
        break;
      case Path::Verb::line:
        ensure();
        out.back().points.push_back(e.p[0]);
        cur = e.p[0];
        break;
      case Path::Verb::quad:
      case Path::Verb::cubic: {
        ensure();
        Point c1, c2, to;
        if (e.verb == Path::Verb::quad) {
          // A quadratic equals the cubic whose handles lie two thirds of the way to its control
          // point: from (0,0) with control (3,3), c1 is (2,2).
          c1 = lerp(cur, e.p[0], 2.0 / 3);
          to = e.p[1];
          c2 = lerp(to, e.p[0], 2.0 / 3);
        } else {
          c1 = e.p[0], c2 = e.p[1], to = e.p[2];
        }
        // Starts at 1 because cur is already the polyline's last point.
        for (int i = 1; i <= kCurveSegments; ++i) out.back().points.push_back(cubicAt(cur, c1, c2, to, double(i) / kCurveSegments));
        cur = to;
        break;
      }
      case Path::Verb::close:
        if (!out.empty() && !out.back().closed) {
          // The closing edge becomes a real segment, so trimmed() counts its length.
          out.back().points.push_back(start);
          out.back().closed = true;
        }
        cur = start;
        break;
    }
  }
  return out;
}

}  // namespace

Path& Path::moveTo(Point p) {
  elements_.push_back({Verb::move, {p}});
  current_ = start_ = p;
  return *this;
}
Path& Path::lineTo(Point p) {
  // With no start point yet, p becomes the start and no line is added.
  if (elements_.empty()) return moveTo(p);
  elements_.push_back({Verb::line, {p}});
  current_ = p;
  return *this;
}
Path& Path::quadTo(Point control, Point to) {
  if (elements_.empty()) moveTo(control);
  elements_.push_back({Verb::quad, {control, to}});
  current_ = to;
  return *this;
}
Path& Path::cubicTo(Point c1, Point c2, Point to) {
  if (elements_.empty()) moveTo(c1);
  elements_.push_back({Verb::cubic, {c1, c2, to}});
  current_ = to;
  return *this;
}
Path& Path::close() {
  // A second close in a row, or one on an empty path, adds nothing.
  if (!elements_.empty() && elements_.back().verb != Verb::close) elements_.push_back({Verb::close, {}});
  current_ = start_;
  return *this;
}

// The shapes below know how many elements they add: one allocation each
// instead of one per doubling (views rebuild outlines as they animate).
Path& Path::addRect(Rect r) {
  elements_.reserve(elements_.size() + 5);
  return moveTo({r.minX(), r.minY()}).lineTo({r.maxX(), r.minY()}).lineTo({r.maxX(), r.maxY()}).lineTo({r.minX(), r.maxY()}).close();
}

Path& Path::addRoundedRect(Rect r, double rx, double ry, CornerStyle style) {
  // Radii stop at half the side so that opposite corners cannot overlap; the inner max keeps the
  // clamp range valid for a negative width.
  rx = std::clamp(rx, 0.0, std::max(0.0, r.width / 2));
  ry = std::clamp(ry, 0.0, std::max(0.0, r.height / 2));
  if (rx <= 0 || ry <= 0) return addRect(r);
  elements_.reserve(elements_.size() + 10);
  // Along-edge extents (ax, ay) and the handle distance from the corner (hx, hy).
  double ax, ay, hx, hy;
  if (style == CornerStyle::circular) {
    ax = rx, ay = ry;
    // For a radius of 10 the handles sit 10 × (1 − 0.5523) ≈ 4.48 from the corner.
    hx = rx * (1 - kCircleHandle), hy = ry * (1 - kCircleHandle);
  } else {
    // A radius of 10 reaches 15.29 along the edge, with handles 2.90 from the corner. On short
    // sides the extent stops at the middle, so the straight edges never run backwards.
    ax = std::min(rx * kContinuousExtent, r.width / 2);
    ay = std::min(ry * kContinuousExtent, r.height / 2);
    hx = ax * kContinuousHandle, hy = ay * kContinuousHandle;
  }
  double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
  moveTo({x0 + ax, y0});
  lineTo({x1 - ax, y0});
  cubicTo({x1 - hx, y0}, {x1, y0 + hy}, {x1, y0 + ay});
  lineTo({x1, y1 - ay});
  cubicTo({x1, y1 - hy}, {x1 - hx, y1}, {x1 - ax, y1});
  lineTo({x0 + ax, y1});
  cubicTo({x0 + hx, y1}, {x0, y1 - hy}, {x0, y1 - ay});
  lineTo({x0, y0 + ay});
  cubicTo({x0, y0 + hy}, {x0 + hx, y0}, {x0 + ax, y0});
  return close();
}

Path& Path::addEllipse(Rect r) {
  double cx = r.midX(), cy = r.midY(), rx = r.width / 2, ry = r.height / 2;
  double kx = rx * kCircleHandle, ky = ry * kCircleHandle;
  elements_.reserve(elements_.size() + 6);
  moveTo({cx + rx, cy});
  cubicTo({cx + rx, cy + ky}, {cx + kx, cy + ry}, {cx, cy + ry});
  cubicTo({cx - kx, cy + ry}, {cx - rx, cy + ky}, {cx - rx, cy});
  cubicTo({cx - rx, cy - ky}, {cx - kx, cy - ry}, {cx, cy - ry});
  cubicTo({cx + kx, cy - ry}, {cx + rx, cy - ky}, {cx + rx, cy});
  return close();
}

Path& Path::addCapsule(Rect r) {
  // Half the shorter side turns the ends into semicircles: 100 × 40 gets a radius of 20.
  double radius = std::min(r.width, r.height) / 2;
  return addRoundedRect(r, radius, radius, CornerStyle::circular);
}

Path& Path::addPath(const Path& other) {
  elements_.insert(elements_.end(), other.elements_.begin(), other.elements_.end());
  current_ = other.current_;
  start_ = other.start_;
  return *this;
}

Path Path::trimmed(double from, double to) const {
  from = std::clamp(from, 0.0, 1.0);
  to = std::clamp(to, 0.0, 1.0);
  Path out;
  if (to <= from) return out;
  auto lines = flatten(elements_);
  double total = 0;
  for (const auto& l : lines)
    for (std::size_t i = 1; i < l.points.size(); ++i) total += std::hypot(l.points[i].x - l.points[i - 1].x, l.points[i].y - l.points[i - 1].y);
  if (total <= 0) return out;
  // Fractions become distances over all subpaths together, so a trim can run from one into the
  // next.
  double a = from * total, b = to * total, walked = 0;
  for (const auto& l : lines) {
    // Reset for each polyline, so the gap between two subpaths is not drawn.
    bool open = false;
    for (std::size_t i = 1; i < l.points.size(); ++i) {
      Point p = l.points[i - 1], q = l.points[i];
      double len = std::hypot(q.x - p.x, q.y - p.y);
      double s = walked, e = walked + len;
      walked = e;
      if (e < a || s > b || len <= 0) {
        open = false;
        continue;
      }
      // On a first segment 10 long, a = 2.5 and b = 7.5 keep the part from 0.25 to 0.75; a segment
      // wholly inside the range keeps both ends.
      Point ps = lerp(p, q, std::max(0.0, (a - s) / len));
      Point pe = lerp(p, q, std::min(1.0, (b - s) / len));
      if (!open) out.moveTo(ps);
      out.lineTo(pe);
      open = true;
    }
  }
  return out;
}

Rect Path::controlBounds() const {
  if (elements_.empty()) return {};
  // Starts inside out, so the first point sets all four sides.
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const auto& e : elements_) {
    int n = e.verb == Verb::close ? 0 : e.verb == Verb::quad ? 2 : e.verb == Verb::cubic ? 3 : 1;
    for (int i = 0; i < n; ++i) {
      x0 = std::min(x0, e.p[i].x), y0 = std::min(y0, e.p[i].y);
      x1 = std::max(x1, e.p[i].x), y1 = std::max(y1, e.p[i].y);
    }
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

bool Path::contains(Point p) const {
  int winding = 0;
  for (const auto& l : flatten(elements_)) {
    const auto& pts = l.points;
    if (pts.size() < 2) continue;
    for (std::size_t i = 0; i < pts.size(); ++i) {
      Point a = pts[i], b = pts[(i + 1) % pts.size()];  // implicit close
      // An edge includes its smaller y and excludes its larger one, so a vertex shared by two
      // edges running the same way counts once. The sign of the cross product tells on which side
      // of the edge p lies.
      if (a.y <= p.y) {
        if (b.y > p.y && (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y) > 0) ++winding;
      } else if (b.y <= p.y && (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y) < 0) {
        --winding;
      }
    }
  }
  return winding != 0;
}

void Path::apply(cairo_t* cr) const {
  // Cairo has no quadratic curve, so the current point is tracked here to convert one. The
  // elements are added to whatever path cr already holds; filling or stroking is left to the
  // caller.
  Point cur{}, start{};
  for (const auto& e : elements_) {
    switch (e.verb) {
      case Verb::move:
        cairo_move_to(cr, e.p[0].x, e.p[0].y);
        cur = start = e.p[0];
        break;
      case Verb::line:
        cairo_line_to(cr, e.p[0].x, e.p[0].y);
        cur = e.p[0];
        break;
      case Verb::quad: {
        Point c1 = lerp(cur, e.p[0], 2.0 / 3), c2 = lerp(e.p[1], e.p[0], 2.0 / 3);
        cairo_curve_to(cr, c1.x, c1.y, c2.x, c2.y, e.p[1].x, e.p[1].y);
        cur = e.p[1];
        break;
      }
      case Verb::cubic:
        cairo_curve_to(cr, e.p[0].x, e.p[0].y, e.p[1].x, e.p[1].y, e.p[2].x, e.p[2].y);
        cur = e.p[2];
        break;
      case Verb::close:
        cairo_close_path(cr);
        cur = start;
        break;
    }
  }
}

Shape Shape::roundedRect(double radius, CornerStyle style) {
  // The radius is captured by value and clamped only when a rectangle arrives, so one shape fits
  // rectangles of different sizes.
  return Shape([radius, style](Rect r) { return Path::roundedRect(r, radius, style); });
}
Shape Shape::capsule() {
  return Shape([](Rect r) { return Path::capsule(r); });
}
Shape Shape::circle() {
  return Shape([](Rect r) { return Path::circle({r.midX(), r.midY()}, std::min(r.width, r.height) / 2); });
}
Shape Shape::ellipse() {
  return Shape([](Rect r) { return Path::ellipse(r); });
}

}  // namespace brim::ui
