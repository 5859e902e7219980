#pragma once
// Vector outlines: a path of lines and quadratic/cubic curves in points, and
// the shapes views name (rectangles, rounded rectangles with circular or
// continuous corners, capsules, circles, ellipses) as paths in a rectangle.
#include "base/Geometry.h"

#include <functional>
#include <vector>

typedef struct _cairo cairo_t;

namespace brim::ui {

enum class CornerStyle { circular, continuous };

class Path {
 public:
  enum class Verb : unsigned char { move, line, quad, cubic, close };
  struct Element {
    Verb verb;
    Point p[3];
  };

  Path& moveTo(Point p);
  Path& lineTo(Point p);
  Path& quadTo(Point control, Point to);
  Path& cubicTo(Point c1, Point c2, Point to);
  Path& close();

  Path& addRect(Rect r);
  // Corner size rx × ry, clamped to half the sides.
  Path& addRoundedRect(Rect r, double rx, double ry, CornerStyle style = CornerStyle::circular);
  Path& addEllipse(Rect r);
  Path& addCapsule(Rect r);
  Path& addPath(const Path& other);

  static Path rect(Rect r) { return Path().addRect(r); }
  static Path roundedRect(Rect r, double radius, CornerStyle style = CornerStyle::circular) {
    return Path().addRoundedRect(r, radius, radius, style);
  }
  static Path roundedRect(Rect r, double rx, double ry, CornerStyle style) {
    return Path().addRoundedRect(r, rx, ry, style);
  }
  static Path ellipse(Rect r) { return Path().addEllipse(r); }
  static Path circle(Point centre, double radius) {
    return Path().addEllipse({centre.x - radius, centre.y - radius, 2 * radius, 2 * radius});
  }
  static Path capsule(Rect r) { return Path().addCapsule(r); }

  // The part of the outline between fractions from and to of its length
  // (0…1), as open polylines; curves are flattened first.
  Path trimmed(double from, double to) const;

  bool empty() const { return elements_.empty(); }
  const std::vector<Element>& elements() const { return elements_; }
  // Bounds of the points (control points included).
  Rect controlBounds() const;
  // Nonzero-winding containment, curves flattened.
  bool contains(Point p) const;

  void apply(cairo_t* cr) const;

 private:
  std::vector<Element> elements_;
  Point current_{};
  Point start_{};
};

// A shape as views use it: an outline computed for the rectangle it is given.
class Shape {
 public:
  using Fn = std::function<Path(Rect)>;
  Shape() : fn_([](Rect r) { return Path::rect(r); }) {}
  explicit Shape(Fn fn) : fn_(std::move(fn)) {}

  static Shape rect() { return Shape(); }
  static Shape roundedRect(double radius, CornerStyle style = CornerStyle::circular);
  static Shape capsule();
  static Shape circle();  // the largest circle centred in the rectangle
  static Shape ellipse();

  Path path(Rect r) const { return fn_(r); }

 private:
  Fn fn_;
};

}  // namespace brim::ui
