#pragma once
// The one view the island panel hosts: the black island hanging from the top
// edge, drawn entirely from published state. Its members are spread over
// files by what they draw:
//   IslandView.cpp      the root (body), the routing (content), the home shell
//   IslandLayers.cpp    the cast layer and the hidden bridge views
//   NotifBanner.cpp     the collapsed notice banner and its transition
//   NoticeList.cpp      the notice rows and header
//   CollapsedView.cpp   the live activities beside the notch, the volume overlay
//   IdleHome.cpp        mascot, greeting, newest notices, update banner, love taps
//   MusicPlayer.cpp     the player with synced lyrics
//   TabBarView.cpp      the row of tab buttons
//
// Main thread only.
#include "app/AppModel.h"
#include "app/AutoUpdater.h"
#include "friends/FriendBridge.h"
#include "island/Mood.h"
#include "platform/Screens.h"
#include "ui/Color.h"
#include "ui/View.h"
#include "ui/ViewHost.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brim {

class IslandView {
 public:
  IslandView(AppModel& model, SystemData& data, CastBridge& castBridge, const Screens& screens,
             AutoUpdater& updater = AutoUpdater::shared(), FriendBridge& friendBridge = FriendBridge::shared());

  // The root: what the panel shows.
  ui::View body(ui::BuildContext& ctx);
  // Rebuilds the host whenever something the island shows changes. Values
  // that their models assign again unchanged at every poll (the track, the
  // battery, the volume) rebuild only when they really change, so an idle
  // island draws nothing.
  std::vector<Subscription> observe(ui::ViewHost& host);

  // Derived values.
  bool playing() const;
  bool lowBat() const;
  Mood mood() const;
  Size size() const { return model_.shape(); }
  double radius() const;
  bool bannerShown() const;
  bool hudActive() const { return model_.hudActive(); }
  bool live() const;
  ui::Color accent() const;

  // The expanded content for the current view, and the home tab's shell.
  ui::View content(ui::BuildContext& ctx);
  ui::View homeView(ui::BuildContext& ctx);

  // Drawn by other files (see the index above).
  ui::View castLayer(ui::BuildContext& ctx);
  ui::View bridgesLayer(ui::BuildContext& ctx);
  ui::View notifBanner(ui::BuildContext& ctx);
  ui::View collapsedView(ui::BuildContext& ctx);
  ui::View idleHome(ui::BuildContext& ctx);
  ui::View musicPlayer(ui::BuildContext& ctx);
  ui::View tabBar(ui::BuildContext& ctx);

  // The greeting of the idle home, generated on appear and when the user's
  // name changes; the wave of the mascot.
  void generateGreeting(ui::BuildContext& ctx);
  void triggerWave(ui::BuildContext& ctx);

  AppModel& model() { return model_; }
  const Screens& screens() const { return screens_; }

 private:
  AppModel& model_;
  SystemData& data_;
  CastBridge& castBridge_;
  const Screens& screens_;
  AutoUpdater& updater_;
  FriendBridge& friendBridge_;
};

}  // namespace brim
