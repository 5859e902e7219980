#pragma once
// A small indeterminate spinner: twelve spokes around a centre, the bright
// one stepping round once a second. It asks for frames only while shown, at
// its twelve steps a second, and redraws only when the step changes.
// Main thread only.
#include "ui/Color.h"
#include "ui/View.h"

namespace brim::ui {

inline constexpr int kSpinnerSpokes = 12;
inline constexpr double kSpinnerSide = 16;  // points

// The spoke that is brightest at wall time t.
int spinnerStep(WallTime t);

View Spinner(Color tint, double side = kSpinnerSide);

}  // namespace brim::ui
