#pragma once
// The panel's emoji burst: each change of an integer trigger throws one wave
// of seven copies of an emoji out of the centre of its host; they fly,
// grow, turn and fade, and the wave is gone 1.0 s after it was thrown. The
// first value throws nothing. It never takes pointer events.
//
// Main thread only. The removal is a main-queue item that holds the burst's
// state weakly: a host that went away drops it.
#include "ui/View.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace brim {

// A uniform draw in [0, 1].
using Hasard = std::function<double()>;
// A generator seeded at random.
Hasard hasardSysteme();

struct Gerbe {
  struct Particule {
    double x = 0, y = 0, r = 0, s = 1;  // target offset, rotation (degrees), scale
  };
  static constexpr int kParticules = 7;
  static constexpr double kVie = 1.0;

  std::string emoji;
  std::int64_t declencheur = 0;
  double taille = 11;
  Hasard hasard = nullptr;  // none: hasardSysteme()

  // The host with the burst laid over its centre.
  ui::View sur(ui::View hote) const;

  // Seven targets within x −38…38, y −62…−24, r −50…50, s 0.75…1.15.
  static std::array<Particule, kParticules> tirer(const Hasard& hasard);
};

}  // namespace brim
