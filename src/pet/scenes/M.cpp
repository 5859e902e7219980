#include "pet/scenes/M.h"

#include <algorithm>
#include <cmath>

namespace brim {

double M::clamp(double x) {
  if (std::isnan(x)) return 0;
  return std::min(1.0, std::max(0.0, x));
}

double M::seg(double t, double a, double b) {
  // An empty segment is a step at a (the division gives ±∞ or NaN).
  if (a == b) return t > a ? 1.0 : 0.0;
  return clamp((t - a) / (b - a));
}

double M::ease(double x) {
  double c = clamp(x);
  if (c < 0.5) return 4 * c * c * c;
  double u = 2 - 2 * c;
  return 1 - u * u * u / 2;
}

double M::easeOut(double x) {
  double u = 1 - clamp(x);
  return 1 - u * u * u;
}

double M::spring(double x) {
  double c = clamp(x);
  if (c >= 1) return 1;
  return 1 - std::exp(-6 * c) * std::cos(9 * c);
}

double M::lerp(double a, double b, double t) { return a + (b - a) * t; }

double M::r(std::int64_t i, std::int64_t salt) {
  // Unsigned arithmetic wraps where signed would overflow; the bits are the
  // same as the two's-complement products and sum.
  std::uint64_t k = static_cast<std::uint64_t>(i) * 73856093u ^
                    (static_cast<std::uint64_t>(salt) + 7u) * 19349663u;
  k ^= k >> 33;
  k *= 0xff51afd7ed558ccdULL;
  k ^= k >> 33;
  k *= 0xc4ceb9fe1a85ec53ULL;
  k ^= k >> 33;
  return static_cast<double>(k % 10000u) / 10000.0;
}

Point M::arc(Point from, Point to, double height, double t) {
  double c = clamp(t);
  double x = from.x + (to.x - from.x) * c;
  double top = std::min(from.y, to.y) - height;
  double control = 2 * top - (from.y + to.y) / 2;
  double u = 1 - c;
  return {x, u * u * from.y + 2 * u * c * control + c * c * to.y};
}

}  // namespace brim
