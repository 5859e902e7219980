#pragma once
// Turns the started process into the running island: one copy per user,
// the panel over the top centre of the notch screen (followed when screens
// come, go or change), the 1/30 s pointer tick, the Esc and drag monitors,
// and the services the model does not start itself. Main thread only.
#include "app/AppRoot.h"
#include "app/FrameTrace.h"
#include "app/LaunchGeometry.h"
#include "base/WeakPtr.h"
#include "notices/LocalServer.h"
#include "platform/IslandWindow.h"
#include "ui/Outline.h"
#include "ui/ViewHost.h"

#include <functional>
#include <memory>

namespace brim {

class GlobalInput;
class InstanceRegistry;
class Screens;

// The root view the panel hosts, and the objects whose changes rebuild it.
struct RootView {
  ui::ViewHost::Root root;
  std::function<std::vector<Subscription>(ui::ViewHost&)> observe;
};

struct DelegatePlatform {
  Screens& screens;
  InstanceRegistry& instances;
  GlobalInput& input;
  // Creates the panel once the launch goes that far, and the view it hosts.
  std::function<std::unique_ptr<IslandWindow>()> makePanel;
  std::function<RootView(AppRoot&, IslandWindow&)> makeRoot;
  // Runs the main loop for a while (the single-instance wait).
  std::function<void(double seconds)> runLoopFor;
  // Ends the application.
  std::function<void()> terminate;
  // The BRIMLET_DEMO value the launch obeys.
  std::optional<std::string> demo;
  // The local notify endpoint's port (0: any free one).
  std::uint16_t notifyPort = LocalServer::kPort;
  // The tags whose drawn opacity the program traces (FrameTrace); none: no trace.
  std::vector<std::string> traceTags = {};
  // What the island lets go of once it rests after its view changed or it
  // opened or closed: `mark` when the tick pauses, `release` a paused
  // second later, for what was not drawn meanwhile (the views left) and the
  // heap's free pages. Once per change; none: nothing.
  struct RestRelease {
    std::function<void()> mark;
    std::function<void()> release;
  };
  RestRelease restRelease = {};
};

class AppDelegate {
 public:
  static constexpr double kTick = 1.0 / 30.0;
  static constexpr int kIdleTicksBeforePause = 30;
  static constexpr double kPausedCheck = 1.0;

  // Takes the running producers and builds the (unstarted) local notify
  // server. The root outlives the delegate.
  static std::shared_ptr<AppDelegate> create(DelegatePlatform platform, AppRoot& root);
  ~AppDelegate();

  // The launch sequence: claimSingleInstance, placePanel, followModel,
  // installMonitors, startServices, applyDemo.
  void applicationDidFinishLaunching();
  void applicationWillTerminate();
  void tick();
  void closeAll();
  bool tickRunning() const { return cursorTimer_.active(); }

  AppRoot& root() { return root_; }
  IslandWindow* panel() { return panel_.get(); }
  LocalServer& localServer() { return localServer_; }
  const std::optional<LaunchGeometry>& geometry() const { return geometry_; }

 private:
  AppDelegate(DelegatePlatform platform, AppRoot& root);
  // One copy per user; false when this one quits.
  bool claimSingleInstance();
  // The notch screen, the geometry and the panel with its view; false
  // without a screen.
  bool placePanel();
  // The launch's geometry from this screen, into the model.
  void applyGeometry(const ScreenInfo& screen);
  // The screens changed: the panel moves to the screen the launch's rule
  // picks now, with its geometry; once per turn however many changes came.
  void screensChanged();
  void followScreens();
  // The window's input region, the pointer tick and the key window follow
  // the island's changes.
  void followModel();
  void installMonitors();
  void startServices();
  void applyDemo();
  void updateInputRegion();
  bool updateShape();
  // What the window's cut was last computed from: a frame where only
  // ticking canvases moved lays out nothing new and keeps it.
  struct ShapeBasis {
    const ui::ViewHost* host = nullptr;
    int revision = -1;
    Size size;
    double scale = 0;
    bool composited = false;
    bool operator==(const ShapeBasis&) const = default;
  };
  ShapeBasis shapeBasis_;
  bool shapeNone_ = false;
  // Whether the screen has a compositor, asked of the window once and again
  // only when it tells of a change (onNeedsRegion), not at every frame.
  std::optional<bool> composited_;
  void layOutForRegion();
  // Starts the paused tick; false when it runs already (or never runs).
  bool wakeTick();
  void wakeAndTick();
  void pauseTick();
  // The rest release after a change of view, once the tick has paused.
  void releaseAtRest();

  DelegatePlatform platform_;
  AppRoot& root_;
  std::unique_ptr<IslandWindow> panel_;
  std::unique_ptr<ui::ViewHost> host_;
  std::vector<Subscription> hostSinks_;
  Timer cursorTimer_;
  Timer pausedCheck_;
  Timer regionFrames_;
  Timer release_;
  bool releaseDue_ = true;  // what the launch drew and parsed counts too
  std::vector<Subscription> cancellables_;
  LocalServer localServer_;
  std::optional<LaunchGeometry> geometry_;
  long lastDragChangeCount_ = 0;
  // What the pointer tick reads of the model.
  struct TickInputs {
    Size shape;
    bool visible = false, expanded = false, theater = false, banner = false, dragging = false;
    AppView view = AppView::home;
    double notchH = 0;
    bool operator==(const TickInputs&) const = default;
  };
  TickInputs tickInputs() const;
  TickInputs lastInputs_;
  bool changePosted_ = false;
  bool screensPosted_ = false;
  std::uint64_t changes_ = 0;
  std::uint64_t changesAtLastTick_ = 0;
  Point lastPointer_{-1e9, -1e9};
  int idleTicks_ = 0;
  std::vector<Timer> delayed_;
  std::optional<AppView> lastView_;  // the key-window reaction's last view
  // What the window's shape was last cut from.
  FrameTrace trace_;
  WeakPtrFactory<AppDelegate> weak_{this};
};

}  // namespace brim
