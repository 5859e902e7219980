#pragma once
// A colour effect of the painter checked against a table: each case fills
// the left half of a 10 × 10 picture under the effect, then reads one pixel
// inside (straight alpha, within 2 steps) and one outside, which must stay
// empty.
#include "ui/Bitmap.h"
#include "ui/OffscreenHost.h"
#include "ui/Painter.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace brim::test {

struct EffectCase {
  const char* name;
  ui::Color fill;
  double amount;
  ui::Rgba8 expected;
};

// effect(painter, amount) opens the effect's scope and returns it.
template <class Effect>
void expectEffectTable(std::initializer_list<EffectCase> cases, Effect effect) {
  for (const EffectCase& c : cases) {
    SCOPED_TRACE(c.name);
    ui::Bitmap b = ui::renderOffscreen({10, 10}, 1, [&](ui::Painter& p) {
      auto scope = effect(p, c.amount);
      p.fill(ui::Path::rect({0, 0, 5, 10}), c.fill);
    });
    ui::Rgba8 in = b.pixel(2, 5);
    EXPECT_NEAR(in.r, c.expected.r, 2);
    EXPECT_NEAR(in.g, c.expected.g, 2);
    EXPECT_NEAR(in.b, c.expected.b, 2);
    EXPECT_NEAR(in.a, c.expected.a, 2);
    EXPECT_EQ(b.pixel(8, 5).a, 0);  // nothing appears where nothing was drawn
  }
}

}  // namespace brim::test
