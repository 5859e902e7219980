#pragma once
// The island's own volume and brightness overlay: a symbol and a level bar,
// under the notch while collapsed and under the banner while one shows.
// A plain value. Main thread only.
#include "ui/View.h"

namespace brim {

class VolumeOverlay {
 public:
  // Which level shows: the volume's, or the brightness's.
  enum class Level { volume, brightness };

  VolumeOverlay(Level level, float volume, float brightness) : level_(level), volume_(volume), brightness_(brightness) {}

  // The row of symbol and bar, `width` wide in all.
  ui::View row(double width) const;
  // The row under a notch of that size.
  ui::View body(double notchW, double notchH) const;

  static const char* volumeIcon(float level);

 private:
  Level level_;
  float volume_;
  float brightness_;
};

}  // namespace brim
