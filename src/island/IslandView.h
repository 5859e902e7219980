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
//   TabBarView.cpp      the row of tab buttons (its own class, built by tabBar)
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

#include "base/MainQueue.h"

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

  // The bridges' web views in the tree. The hosting makes the host's native
  // child for a web view, once per view; without one they are placed nowhere.
  using WebViewHosting = std::function<std::shared_ptr<ui::NativeView>(WebView&)>;
  void setWebViewHosting(WebViewHosting hosting);
  ui::View hiddenWeb(WebView& webView, bool takesInput);
  // This machine watches a cast (it does not broadcast one), and shows it.
  bool castWatching() const;
  bool castShowsVideo() const;
  ui::View castButton(const char* symbol, std::function<void()> action);
  ui::View castButtons();
  // Pieces of the tree drawn above the native children (the cast buttons
  // over the video); without it they are drawn with the rest.
  using PaintedHosting = std::function<std::shared_ptr<ui::NativeView>(
      ui::ViewHost::Root root, std::function<std::vector<Subscription>(ui::ViewHost&)> observe)>;
  void setPaintedHosting(PaintedHosting hosting);
  ui::View notifBanner(ui::BuildContext& ctx);
  ui::View collapsedView(ui::BuildContext& ctx);
  ui::View idleHome(ui::BuildContext& ctx);
  ui::View musicPlayer(ui::BuildContext& ctx);
  ui::View tabBar(ui::BuildContext& ctx);

  // The greeting of the idle home, generated on appear and when the user's
  // name changes; the wave of the mascot.
  void generateGreeting(ui::BuildContext& ctx);
  void triggerWave(ui::BuildContext& ctx);

  // The notice banner and the notice icon shared by banner, rows and wings.
  ui::View notifIcon(const VeyNotif& n, double size);
  // Blurred, shrunk towards the top and faded: how the banner and each new
  // notice row come and go.
  static ui::Transition bannerContent();

  // The notice list of the home tab.
  ui::View notifHeader(double size);
  ui::View notifRow(const VeyNotif& n, double titleSize);
  // How long ago `date` was, in French, as of `now`.
  static std::string relTime(WallTime date, WallTime now);

  // The collapsed island's pieces.
  ui::View hudView();
  ui::View hudRow(double width);  // width: the row's whole width
  static const char* volumeIcon(float level);
  ui::View artwork(double size, double radius);
  ui::View parlorinIcon();
  ui::View unreadBadge();

  // The idle home's view state and the mascot's taps.
  void mascotTapped();
  const std::string& greeting() const { return *state_->greeting; }
  bool waving() const { return *state_->waving; }
  const std::optional<std::string>& loveText() const { return *state_->loveText; }

  // The music player.
  ui::View lyricsBlock();
  int currentLyric(double t) const;
  ui::View lyricLine(int index, bool active) const;
  double livePosition(WallTime now) const;
  static std::string timeStr(double seconds);
  ui::View playerScrubber(WallTime now);
  ui::View ctrl(const std::string& symbol, double size, std::function<void()> action);

  AppModel& model() { return model_; }
  const Screens& screens() const { return screens_; }

 private:
  AppModel& model_;
  SystemData& data_;
  CastBridge& castBridge_;
  const Screens& screens_;
  AutoUpdater& updater_;
  FriendBridge& friendBridge_;
  WebViewHosting hosting_;
  std::vector<std::pair<WebView*, std::shared_ptr<ui::NativeView>>> natives_;
  PaintedHosting paintedHosting_;
  std::shared_ptr<ui::NativeView> castButtonsChild_;

  // The view state of the idle home. Its own observable, so that the host
  // rebuilds when a delayed change lands; delayed work holds it weakly.
  struct HomeState : ObservableObject {
    Published<std::string> greeting{this, "Salut !"};
    Published<bool> waving{this, false};
    Published<std::optional<std::string>> loveText{this, std::nullopt};
    std::vector<WallTime> loveTaps;
    Timer waveTask;
    std::vector<Timer> loveClears;  // each confirmation clears itself 3 s later
  };
  std::shared_ptr<HomeState> state_ = std::make_shared<HomeState>();

  // The current artwork as an image, converted once per artwork.
  std::shared_ptr<const ArtworkImage> artSource_;
  std::optional<ui::Image> artImage_;

  // Where the friends panel stands in the idle home (its content comes with
  // the friends channel's views).
  ui::View friendsPanelPlace();
  // The banner offering a newer release, or nothing.
  ui::View updateBanner();
  // Starts or prolongs the mascot's wave (2.6 s after the last call).
  void wave();

 public:
  // The eleven greetings for a display name.
  static std::vector<std::string> greetings(const std::string& myName);
};

}  // namespace brim
