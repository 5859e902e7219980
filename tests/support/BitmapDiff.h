#pragma once
// The pixels where two renders of one size differ by more than a rounding's
// worth: a kept picture against a whole redraw, before against after.
#include "ui/Bitmap.h"

#include <cstdlib>

namespace brim::test {

inline int differingPixels(const ui::Bitmap& a, const ui::Bitmap& b, int levels = 1) {
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      ui::Rgba8 p = a.pixel(x, y), q = b.pixel(x, y);
      if (std::abs(p.r - q.r) > levels || std::abs(p.g - q.g) > levels || std::abs(p.b - q.b) > levels ||
          std::abs(p.a - q.a) > levels)
        ++n;
    }
  return n;
}

}  // namespace brim::test
