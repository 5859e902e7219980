#pragma once
// The permission page, shown at launch while a permission is missing: the
// four permissions with what each is for, their state, a request button for
// each missing one, "Commencer" once all four are granted and a way past.
// Where the session cannot grant screen capture at all (Wayland), or the
// machine has no camera, that row is not shown and "Commencer" waits for
// the others only.
//
// Its flags are view state under the "onboarding" identity: they start
// unknown (not granted) each time the page comes on screen, and the four
// probes then run at once and every second on the serial queue
// "vey.permissions" — never on the main thread, since a probe may wait on
// the session bus. One read is out at a time: a tick that falls meanwhile
// reads again as soon as it is back. A flag is written only when it changed.
// A request's answer holds over a read that was already out when it came.
// Completions and re-reads that arrive after the page has gone change
// nothing. Main thread only.
#include "base/Geometry.h"
#include "base/MainQueue.h"
#include "island/state/IslandState.h"
#include "platform/Permissions.h"
#include "ui/Color.h"
#include "ui/View.h"

#include <functional>
#include <string>

namespace brim {

class OnboardingView {
 public:
  static constexpr Seconds kRecheck{1.0};
  static constexpr Seconds kScreenReread{1.0};
  static constexpr Seconds kAccessibilityReread{0.5};
  static constexpr const char* kQueue = "vey.permissions";
  // The island's usual height for this page; lower, the page closes up.
  static constexpr double kHeight = 480;

  OnboardingView(IslandState& island, Permissions& permissions, ui::Color accent, Size size)
      : island_(island), permissions_(permissions), accent_(accent), size_(size) {}
  ui::View body() const;

  struct State;

  // One permission's row.
  static ui::View PermissionRow(const std::string& icon, const std::string& title, const std::string& desc,
                                bool isGranted, ui::Color accent, std::function<void()> action);

 private:
  IslandState& island_;
  Permissions& permissions_;
  ui::Color accent_;
  Size size_;
};

}  // namespace brim
