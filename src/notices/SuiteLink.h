#pragma once
// The channel to the sibling applications. Main thread only.
#include "base/Published.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace brim {

class SuiteLink : public ObservableObject {
 public:
  std::function<void(int)> onParlorin;
  std::function<void(const std::string&)> onParlorinPoke;
  Published<bool> wallpaperVolume{this, false};
  Published<bool> wallpaperBrightness{this, false};

  void start(std::uint32_t display) {
    display_ = display;
    started_ = true;
  }
  bool started() const { return started_; }
  std::uint32_t display() const { return display_; }

  // Posts the island's bottom edge when it moved by more than half a point.
  void update(double bottom) {
    if (lastBottom_ && std::fabs(*lastBottom_ - bottom) <= 0.5) return;
    lastBottom_ = bottom;
    ++bottomPosts;
  }
  std::optional<double> lastBottom() const { return lastBottom_; }
  int bottomPosts = 0;

 private:
  bool started_ = false;
  std::uint32_t display_ = 0;
  std::optional<double> lastBottom_;
};

}  // namespace brim
