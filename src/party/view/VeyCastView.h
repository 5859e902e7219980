#pragma once
// The screen-cast tab: the tab bar, then the broadcast box (share this
// screen, then its code and live state) beside the watch box (a code to
// watch another screen); while this machine watches a cast the boxes give
// way to the island's video and the island grows. Everything comes from the
// cast bridge; the only state of its own is the typed code, in its field.
// Main thread only.
#include "base/Geometry.h"
#include "island/state/IslandState.h"
#include "party/CastBridge.h"
#include "system/SystemData.h"
#include "ui/Color.h"
#include "ui/TextFields.h"
#include "ui/View.h"

#include <functional>
#include <optional>

namespace brim {

struct VeyCastInputs {
  IslandState& island;
  ui::Color accent;
  std::function<void()> back;  // kept; no control of the tab calls it
  CastBridge& bridge;
  SystemData& data;
  ui::TextFields& fields;
  std::optional<ui::View> petButton;
  Size size;
};

class VeyCastView {
 public:
  static constexpr double kHeight = 210;
  static constexpr double kWatchingHeight = 360;
  static constexpr const char* kCodeField = "cast.code";
  static constexpr Seconds kResumeDelay{0.25};
  // "Diffuser" and its icon where this session can start no broadcast.
  static constexpr ui::Color kUnavailable = ui::Color::white(0.35);

  explicit VeyCastView(VeyCastInputs in) : in_(std::move(in)) {}
  ui::View body() const;

  bool hosting() const { return !in_.bridge.code->empty(); }
  bool live() const {
    auto p = *in_.bridge.phase;
    return p == CastBridge::Phase::connected || p == CastBridge::Phase::live || p == CastBridge::Phase::reconnecting;
  }
  // A cast watched from this tab: a code of at least four characters typed
  // here, a live phase, and no broadcast of ours. A watch opened elsewhere
  // leaves the boxes (the island's video layer has its own rule).
  bool watching() const;
  double height() const { return watching() ? kWatchingHeight : kHeight; }
  // Each box shows the phase of its own activity: a broadcast's failure is
  // not a session that could not be found, nor the reverse.
  CastBridge::Phase broadcastPhase() const;
  CastBridge::Phase watchPhase() const;

 private:
  static ui::View redButton(const char* title, std::function<void()> action);
  ui::View broadcastBox() const;
  ui::View watchBox() const;
  // The watch box's code field, as typed.
  std::string entry() const;

  VeyCastInputs in_;
};

}  // namespace brim
