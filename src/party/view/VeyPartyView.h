#pragma once
// The listening-party tab: the tab bar, then the lobby (create a room, or
// join one by its six digits) or, in a room, the room view (role, code and
// listeners, the track with its transport and progress, the local player's
// state and the leave button). It reads the party engine and calls it; the
// only state of its own is the typed code, which lives in its text field.
// Main thread only.
#include "base/Geometry.h"
#include "island/state/IslandState.h"
#include "party/PartyBridge.h"
#include "system/SystemData.h"
#include "ui/Color.h"
#include "ui/Image.h"
#include "ui/TextFields.h"
#include "ui/View.h"

#include <functional>
#include <optional>

namespace brim {

struct VeyPartyInputs {
  IslandState& island;
  ui::Color accent;
  std::function<void()> back;  // kept; no control of the tab calls it
  PartyBridge& bridge;
  SystemData& data;
  ui::TextFields& fields;
  // The card's artwork (artworkSource's image), converted once per cover.
  std::optional<ui::Image> artwork;
  std::optional<ui::View> petButton;  // the tab bar's pet button, when shown
  Size size;
};

class VeyPartyView {
 public:
  static constexpr double kLobbyHeight = 210;
  static constexpr double kRoomHeight = 196;
  static constexpr const char* kCodeField = "party.code";
  // The system red, dark appearance; the cast tab's alerts too.
  static constexpr ui::Color kRed = ui::Color::rgb(1.0, 0.271, 0.227);

  // One line of the tabs' text: the system font at size and weight.
  static ui::View label(std::string text, double size, int weight, ui::Color color);

  explicit VeyPartyView(VeyPartyInputs in) : in_(std::move(in)) {}
  ui::View body() const;

  bool connected() const { return *in_.bridge.phase == PartyBridge::Phase::connected; }
  bool inRoom() const { return !in_.bridge.code->empty() && (*in_.bridge.mode == "host" || connected()); }
  bool guest() const { return *in_.bridge.mode == "guest"; }
  // The height the tab asks of the island.
  double height() const { return inRoom() ? kRoomHeight : kLobbyHeight; }

  // What the card shows at `now`.
  struct Card {
    std::string title, artist;
    bool playing = false;
    double duration = 0;
    double position = 0;
  };
  Card card(WallTime now) const;
  // The steps of the progress bar's length.
  static constexpr double kBarSteps = 2000;
  // When the progress bar shown at `tick` next shows another length; none
  // while nothing plays (paused, ended, no track).
  std::optional<WallTime> nextBarChange(WallTime tick) const;
  // The local track's position at now: extrapolated while playing, capped at its duration.
  static double livePos(const SystemData& data, WallTime now);
  // The artwork the card shows: the host's (found by the follower) for a guest, else the local track's.
  static std::shared_ptr<const ArtworkImage> artworkSource(const PartyBridge& bridge, const SystemData& data);
  // The host's footer: the party service's host, then " · rejoins sur le web".
  std::string hostFooter() const;
  static bool lowBattery(const std::optional<BatteryInfo>& b) { return (b ? b->percent : 100) < 20; }
  // The store link button's tooltip: what its click opens.
  static std::string openHelp(const PartyBridge::StoreOpener& opener);

 private:
  ui::View lobby() const;
  ui::View creerBox() const;
  ui::View rejoindreBox() const;
  ui::View roomView() const;
  ui::View header() const;
  ui::View nowPlaying() const;
  ui::View transport(const Card& c) const;
  ui::View progress() const;
  ui::View footer() const;
  ui::View footerStatus() const;
  ui::TextField& codeField() const;

  VeyPartyInputs in_;
};

// The dashed outline of the tabs' boxes (radius 16, 1.5 wide, 6 on and 6 off, white 20 %).
ui::View dashedBox();
// A box of the tabs' rows: all the width offered, at most 150 points high.
ui::View boxFrame(ui::View v);

}  // namespace brim
