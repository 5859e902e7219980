#pragma once
// The ray burst behind a revealed dish or medal: twelve golden rays of a
// fixed size turning at 40° a second about a centre.
#include "ui/Painter.h"

namespace brim {

struct Rayons {
  double t = 0;

  static constexpr int kRayons = 12;
  static constexpr Size kRayon = {6, 50};
  static constexpr double kVitesse = 40;  // degrees per second

  // Ray i's turn, degrees.
  double angle(int i) const { return i * 30 + kVitesse * t; }
  void draw(ui::Painter& p, Point centre) const;
};

}  // namespace brim
