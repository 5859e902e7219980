#pragma once
// The dashboard tab: the tab row, then two columns — the camera mirror over
// the clipboard card on the left (170 wide), the calendar card (five-day
// strip and event card) over the music card on the right.
//
// A value built afresh at each change of what it reads. Its view state (the
// strip's offset, direction and selected day, the scroll monitor, the
// clipboard row being confirmed) lives under the "dashboard" identity, so it
// starts afresh each time the tab comes back. Main thread only.
#include "base/MainQueue.h"
#include "dashboard/ClipboardManager.h"
#include "dashboard/view/CameraMirrorView.h"
#include "island/state/IslandState.h"
#include "platform/Camera.h"
#include "system/SystemData.h"
#include "ui/Color.h"
#include "ui/Image.h"
#include "ui/View.h"

#include <functional>
#include <memory>
#include <optional>

namespace brim {

struct DashboardInputs {
  IslandState& island;
  SystemData& data;
  ClipboardManager* clipboard;  // none: the card shows "Vide"
  ui::Color accent;
  std::function<void()> back;  // to the home tab; the dashboard does not call it
  Size size;                   // the island's
  // The player's artwork image, when it has come.
  std::optional<ui::Image> artwork;
  // The tab row's pet button, as the island builds it.
  std::optional<ui::View> petButton;
  // The mirror's camera; none: an empty frame after the click.
  Camera* camera = nullptr;
  // The mirror's live picture as a piece of its own, kept by the island;
  // none: drawn in the island's tree.
  std::shared_ptr<MirrorPiece> mirrorPiece = nullptr;
};

class DashboardView {
 public:
  static constexpr double kLeftColumn = 170;
  static constexpr Seconds kCopiedFor{1.5};

  explicit DashboardView(DashboardInputs in) : in_(std::move(in)) {}
  ui::View body() const;

  struct State;

 private:
  ui::View content(ui::BuildContext& ctx, const std::shared_ptr<State>& st) const;
  ui::View header() const;
  ui::View cameraMirror() const;
  ui::View clipboardCard(ui::BuildContext& ctx, const std::shared_ptr<State>& st) const;
  ui::View calendarCard(ui::BuildContext& ctx, const std::shared_ptr<State>& st) const;
  ui::View dayCell(WallTime d, WallTime today, const State& st) const;
  ui::View eventCard(const State& st, WallTime now) const;
  ui::View musicCard() const;

  DashboardInputs in_;
};

}  // namespace brim
