#pragma once
// The pet as a puppet: the figure placed by the point under its feet,
// squashed or stretched, leaning and mirrored about the bottom centre of its
// frame, so a vignette can make it walk, hop and land with plain numbers.
// Without a clock of its own: it shows the figure's still pose (no blink).
#include "pet/figure/Boule.h"

#include <optional>
#include <string>

namespace brim {

struct Acteur {
  // The height of the frame the actor lays the figure out in, in sizes.
  static constexpr double kCadre = 1.35;

  Boule::Mood mood = Boule::Mood::happy;
  Boule::Arms arms = Boule::Arms::rest;
  Size look = {};
  double size = 0;
  Point pied = {};
  double squash = 0;  // > 0 flatter and wider, < 0 taller and narrower
  double tilt = 0;    // degrees, clockwise
  std::optional<std::string> accessoire = {};
  bool sale = false;
  bool malade = false;
  bool miroir = false;

  // The figure drawn: own shadow off, no hop, breath or lean of its own.
  Boule figure() const;
  // Horizontal and vertical scale (the horizontal one negative when mirrored).
  Size echelle() const;
  // The figure's frame centre before squash and lean, and the point both
  // turn about (the bottom centre of the actor's 1.35-size frame).
  Point centre() const { return {pied.x, pied.y - 0.5 * size}; }
  Point pivot() const;

  void draw(ui::Painter& p) const;
};

}  // namespace brim
