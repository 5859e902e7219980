#pragma once
// The one view the island panel hosts: the black island hanging from the top
// edge, drawn from published state. It builds the body (outline, one content
// layer, the cast layer, the drop outline), routes the expanded island to the
// tab of the current view, and says which changes rebuild it; each piece is a
// view of its own:
//   NotifBanner     the collapsed notice banner
//   CollapsedView   the live activities beside the notch, with VolumeOverlay
//   IdleHome        mascot, greeting, newest notices (NoticeList), update banner
//   MusicPlayer     the player with synced lyrics
//   CastLayer       the cast page and the hidden bridge views
//   TabBarView      the row of tab buttons
//
// Main thread only.
#include "dashboard/ClipboardManager.h"
#include "files/DropBridge.h"
#include "files/FileShelf.h"
#include "files/view/VeyDropView.h"
#include "friends/FriendBridge.h"
#include "island/kit/AppIcons.h"
#include "island/kit/Mood.h"
#include "island/state/IslandState.h"
#include "island/state/NoticeQueue.h"
#include "island/views/CastLayer.h"
#include "platform/Camera.h"
#include "island/views/CoverArt.h"
#include "dashboard/view/MirrorPiece.h"
#include "island/views/FriendsPanelState.h"
#include "island/views/IdleHomeState.h"
#include "island/views/VolumeOverlay.h"
#include "party/CastBridge.h"
#include "party/PartyBridge.h"
#include "platform/Permissions.h"
#include "pet/panel/NuveloTabButton.h"
#include "pet/model/NuveloFoyer.h"
#include "platform/Screens.h"
#include "system/SystemData.h"
#include "system/SystemObserver.h"
#include "ui/Color.h"
#include "ui/TextFields.h"
#include "ui/View.h"
#include "ui/ViewHost.h"
#include "updater/AutoUpdater.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace brim {

// What the island shows and acts on. Everything must outlive the view.
struct IslandInputs {
  IslandState& island;
  NoticeQueue& notices;
  SystemData& data;
  SystemObserver& sysObs;
  CastBridge& castBridge;
  DropBridge& dropBridge;
  AutoUpdater& updater;
  FriendBridge& friendBridge;
  AppIcons& icons;
  const Screens& screens;
  // The party bridge: made on first use (showing its tab), or none until then.
  std::function<PartyBridge&()> partyBridge;
  std::function<PartyBridge*()> partyBridgeIfCreated;
  // The clipboard history the dashboard lists; none: an empty card.
  ClipboardManager* clipboard = nullptr;
  // What the permission page reads and asks; none: the page stays empty.
  Permissions* permissions = nullptr;
  // The pet home model: its tab and the tab's attention dot; none shows an
  // empty pet tab.
  NuveloFoyer* pet = nullptr;
  // The file shelf and what the drop tab and the share chooser do with the
  // desktop; without a shelf both tabs are empty pages.
  FileShelf* shelf = nullptr;
  ShareService* share = nullptr;
  FileActions fileActions = {};
  // The shelf's current file, and writing it (none takes it off the shelf).
  std::function<std::optional<std::string>()> droppedURL = {};
  std::function<void(const std::optional<std::string>&)> setDroppedURL = {};
  // The dashboard mirror's camera; none: the mirror shows an empty frame.
  Camera* camera = nullptr;
};

class IslandView {
 public:
  explicit IslandView(IslandInputs inputs);

  // The root: what the panel shows.
  ui::View body(ui::BuildContext& ctx);
  // Rebuilds the host whenever something the island shows changes. Values
  // that their models assign again unchanged at every poll (the track, the
  // battery, the volume) rebuild only when they really change, so an idle
  // island draws nothing.
  std::vector<Subscription> observe(ui::ViewHost& host);

  // Derived values.
  bool lowBat() const;
  Mood mood() const;
  double radius() const;
  ui::Color accent() const;
  bool bannerShown() const { return in_.island.bannerShown(); }
  bool live() const { return in_.island.live(); }
  bool castShowsVideo() const { return cast_.castShowsVideo(); }

  // The bridges' web views and the pieces drawn above them (see CastLayer).
  void setWebViewHosting(CastLayer::WebViewHosting hosting) { cast_.setWebViewHosting(std::move(hosting)); }
  void setPaintedHosting(CastLayer::PaintedHosting hosting) {
    mirror_ = std::make_shared<MirrorPiece>(hosting);
    cast_.setPaintedHosting(std::move(hosting));
  }
  // The host's text fields (native entries on screen); without a hosting the
  // fields are drawn stand-ins that tests type into. textFields().onFocus is
  // called on a click in any field (the panel then takes the keyboard).
  void setTextFieldHosting(ui::TextFields::Hosting hosting) { fields_.setHosting(std::move(hosting)); }
  ui::TextFields& textFields() { return fields_; }

  // The idle home's greeting, wave and love-tap text.
  const IdleHomeState& homeState() const { return *home_; }
  void mascotTapped() { home_->mascotTapped(in_.friendBridge); }

  // The friends panel (FriendsPanel) and its view state, kept as long as this view.
  ui::View friendsPanel(bool compact);
  FriendsPanelState& friendsPanelState() { return *friends_; }

 private:
  // The expanded content for the current view, and the home tab.
  ui::View content();
  ui::View homeView();
  ui::View tabBar(bool dropHover = false);
  NuveloTabButton petButton() const;
  ui::View banner();
  ui::View collapsed();
  std::optional<VolumeOverlay> overlay() const;

  IslandInputs in_;
  CastLayer cast_;
  std::shared_ptr<MirrorPiece> mirror_;  // the dashboard mirror's live picture
  std::shared_ptr<IdleHomeState> home_ = IdleHomeState::create();
  CoverArt cover_;
  CoverArt partyCover_;  // the party card's artwork
  Signal<> partyChanged_;
  Subscription partyForward_;
  bool partyForwarded_ = false;
  ui::TextFields fields_;
  std::shared_ptr<FriendsPanelState> friends_ = FriendsPanelState::create();
};

}  // namespace brim
