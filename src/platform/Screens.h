#pragma once
// The machine's screens and the pointer, in global screen points with the
// origin at the bottom-left of the primary screen and y up.
#include "base/Geometry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brim {

struct ScreenInfo {
  Rect frame;
  // Height of the area at the top that windows should avoid (a camera notch).
  // Zero on a screen without one.
  double safeAreaTop = 0;
  // The usable areas left and right of such a notch; empty when none.
  std::optional<Rect> auxiliaryTopLeft;
  std::optional<Rect> auxiliaryTopRight;
  // The display's number (the RandR output id on Linux).
  std::uint32_t number = 0;
  std::string name;
  // The part of the frame that docks and desktop panels leave free; none
  // when unknown (then the whole frame).
  std::optional<Rect> workArea;
  bool operator==(const ScreenInfo&) const = default;
};

class Screens {
 public:
  virtual ~Screens() = default;
  virtual std::vector<ScreenInfo> screens() const = 0;
  // The screen that holds the focused window (first when unknown); none
  // when there is no screen at all.
  virtual std::optional<ScreenInfo> mainScreen() const = 0;
  // The pointer location, global points, y up.
  virtual Point pointerLocation() const = 0;
};

// Test double: fixed screens and a pointer the test moves.
class FakeScreens final : public Screens {
 public:
  std::vector<ScreenInfo> list;
  std::optional<std::size_t> mainIndex = 0;
  Point pointer;

  std::vector<ScreenInfo> screens() const override { return list; }
  std::optional<ScreenInfo> mainScreen() const override {
    if (!mainIndex || *mainIndex >= list.size()) return std::nullopt;
    return list[*mainIndex];
  }
  Point pointerLocation() const override { return pointer; }
};

}  // namespace brim
