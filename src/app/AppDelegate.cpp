#include "app/AppDelegate.h"

#include "app/AutoUpdater.h"
#include "app/Bundle.h"
#include "app/PointerTick.h"
#include "app/SingleInstance.h"
#include "platform/GlobalInput.h"
#include "platform/InstanceRegistry.h"
#include "platform/IslandWindow.h"
#include "platform/Screens.h"

#include "ui/Outline.h"
#include "ui/gtk/GtkViewDriver.h"

#include <cairo.h>

namespace brim {

std::shared_ptr<AppDelegate> AppDelegate::create(DelegatePlatform platform) {
  return std::shared_ptr<AppDelegate>(new AppDelegate(std::move(platform)));
}

AppDelegate::AppDelegate(DelegatePlatform platform)
    : platform_(std::move(platform)), model_(AppModel::create(platform_.app)) {}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching() {
  std::weak_ptr<AppDelegate> weak = weak_from_this();

  // 1. One copy per user.
  platform_.instances.onQuitRequested = [weak] {
    if (auto d = weak.lock()) d->platform_.terminate();
  };
  std::string bundle = Bundle::mainBundlePath().value_or(Bundle::executablePath());
  if (!SingleInstance::apply(platform_.instances, Bundle::mainIdentifier(), bundle, Bundle::mainVersion(),
                             platform_.runLoopFor)) {
    platform_.terminate();
    return;
  }

  // 3–4. The notch screen and the geometry, once.
  auto screen = LaunchGeometry::chooseScreen(platform_.screens.screens(), platform_.screens.mainScreen());
  if (!screen) return;  // no screen at all: nothing to place the island on
  geometry_ = LaunchGeometry::compute(*screen);
  AppModel& m = *model_;
  m.screenW = geometry_->screenW;
  if (geometry_->notch) {
    m.notchW = geometry_->notch->width;
    m.notchH = geometry_->notch->height;
  }
  m.theaterSize = geometry_->theaterSize;

  // 5. The panel.
  panel_ = platform_.makePanel();
  if (platform_.makeRoot) {
    RootView rootView = platform_.makeRoot(m, *panel_);
    host_ = std::make_unique<ui::ViewHost>(rootView.root);
    host_->setSize(geometry_->panel.size());
    if (rootView.observe) hostSinks_ = rootView.observe(*host_);
    IslandWindow* panel = panel_.get();
    driver_ = std::make_unique<ui::GtkViewDriver>(*host_, static_cast<GtkWidget*>(panel_->contentWidget()),
                                                  [panel] { panel->redraw(); });
    driver_->connectPointer();
    panel_->onDraw = [weak](cairo_t* cr, Size size) {
      if (auto d = weak.lock(); d && d->driver_) {
        d->driver_->draw(cr, size);
        d->updateDrawnRegion();
      }
    };
    panel_->onNeedsRegion = [weak] {
      MainQueue::main().post([weak] {
        if (auto d = weak.lock()) d->layOutForRegion();
      });
    };
  }
  panel_->show(geometry_->panel);
  // Follow the island's changes (once per turn, after they are stored): the
  // window's input region and the pointer tick. The view host redraws by itself.
  auto changed = [weak] {
    auto d = weak.lock();
    if (!d || d->changePosted_) return;
    d->changePosted_ = true;
    MainQueue::main().post([weak] {
      auto d = weak.lock();
      if (!d) return;
      d->changePosted_ = false;
      // Models assign some values again unchanged at every poll: only a
      // change of what the tick reads wakes it.
      TickInputs now = d->tickInputs();
      if (now == d->lastInputs_) return;
      d->lastInputs_ = now;
      ++d->changes_;
      d->wakeTick();
      d->updateInputRegion();
    });
  };
  cancellables_.push_back(m.objectWillChange.connect(changed));
  cancellables_.push_back(m.data.objectWillChange.connect(changed));
  cancellables_.push_back(m.sysObs.objectWillChange.connect(changed));
  cancellables_.push_back(m.castBridge.objectWillChange.connect(changed));
  cancellables_.push_back(AutoUpdater::shared().objectWillChange.connect(changed));
  updateInputRegion();

  // 6. The pointer tick (none in demo mode).
  platform_.input.onPointerMoved = [weak] {
    if (auto d = weak.lock()) d->wakeTick();
  };
  wakeTick();

  // 7.
  m.data.start();

  // 8. Esc, drop and drag monitors.
  auto esc = [weak] {
    if (auto d = weak.lock()) d->closeAll();
  };
  panel_->onEscapeKey = esc;
  platform_.input.onEscape = esc;
  lastDragChangeCount_ = platform_.input.dragChangeCount();
  platform_.input.onLeftMouseUp = [weak] {
    auto d = weak.lock();
    if (!d || !d->panel_) return;
    PointerTick::mouseUp(*d->model_, d->panel_->screenFrame(), d->platform_.screens.pointerLocation(),
                         d->platform_.input.dragChangeCount(), d->lastDragChangeCount_, {});
  };
  platform_.input.onDrag = [weak](bool files) {
    if (auto d = weak.lock()) PointerTick::dragged(*d->model_, files);
  };
  panel_->onFileDrop = [weak](const std::vector<std::string>& urls, Point) {
    auto d = weak.lock();
    if (!d || urls.empty()) return;
    MainQueue::main().post([weak, urls] {
      auto d = weak.lock();
      if (!d) return;
      d->model_->shelf.add(urls);
      d->model_->view = AppView::drop;
      d->model_->expanded = true;
    });
  };

  // 9. The panel takes the keyboard for the tabs that type, and gives it
  // back when they are left or the island collapses.
  auto typing = [](AppView v) { return v == AppView::drop || v == AppView::cast || v == AppView::party; };
  cancellables_.push_back(m.view.sink([weak, typing](const AppView& v) {
    auto d = weak.lock();
    if (!d || !d->panel_) return;
    if (typing(v))
      d->panel_->makeKey();
    else
      d->panel_->resignKey();
  }));
  cancellables_.push_back(m.expanded.sink([weak](const bool& open) {
    auto d = weak.lock();
    if (d && d->panel_ && !open) d->panel_->resignKey();
  }));

  // 10. The local notify endpoint.
  localServer_.onNotify = [weak](const std::string& text) {
    if (auto d = weak.lock()) d->model_->pushNotif(text);
  };
  localServer_.start();

  // 11.
  m.suite.start(geometry_->screen.number);

  // 12. Full Disk Access hint, once.
  delayed_.push_back(MainQueue::main().after(Seconds(3.0), [weak] {
    auto d = weak.lock();
    if (!d) return;
    if (*d->model_->feed.needsAccess && *d->model_->view != AppView::onboarding)
      d->model_->push(VeyNotif(VeyNotif::Source::ai, "Messages et Mail",
                               "Autorise l'accès complet au disque (clic sur la liste)"));
  }));

  // 13. Demo settings.
  if (const auto& demo = SystemData::demo()) {
    if (*demo == "diskimages") DiskWatcher::allowImages = true;
    if (demo->rfind("disk:", 0) == 0) {
      std::string path = demo->substr(5);
      delayed_.push_back(MainQueue::main().after(Seconds(1.5), [weak, path] {
        if (auto d = weak.lock()) d->model_->disks.announce("file://" + path);
      }));
    }
    if (demo->rfind("music", 0) == 0) {
      m.data.music = MusicInfo{true, "Titre de test", "Artiste", "Music", std::nullopt, 62, 214};
      m.data.positionSampledAt = MainQueue::main().wallNow();
      bool player = *demo == "music";
      delayed_.push_back(MainQueue::main().after(Seconds(1.0), [weak, player] {
        auto d = weak.lock();
        if (!d) return;
        d->model_->showPlayer = player;
        d->model_->view = AppView::home;
        d->model_->expanded = true;
      }));
    }
  }
}

AppDelegate::TickInputs AppDelegate::tickInputs() const {
  const AppModel& m = *model_;
  return {m.shape(), m.islandVisible(), *m.expanded, *m.theater, *m.showNotifBanner, *m.isDragging, *m.view, *m.notchH};
}

void AppDelegate::applicationWillTerminate() { model_->sysObs.restoreNativeOSD(); }

// The tick runs every 1/30 s while its inputs change: the pointer moves or
// the model changes. When a whole second of ticks finds the same pointer and
// an unchanged model it pauses, since further ticks would decide the same;
// pointer motion or a model change starts it again at once. Warps of the
// pointer that send no motion (synthetic input) are caught by a check every
// second while paused.
void AppDelegate::wakeTick() {
  idleTicks_ = 0;
  if (cursorTimer_.active() || SystemData::demo() || !panel_) return;
  pausedCheck_.cancel();
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  cursorTimer_ = MainQueue::main().every(Seconds(kTick), [weak] {
    if (auto d = weak.lock()) d->tick();
  });
}

void AppDelegate::pauseTick() {
  cursorTimer_.cancel();
  platform_.input.pointerMovedSinceLastAsk();  // the place the check compares with
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  pausedCheck_ = MainQueue::main().every(Seconds(kPausedCheck), [weak] {
    auto d = weak.lock();
    if (d && d->platform_.input.pointerMovedSinceLastAsk()) d->wakeTick();
  });
}

void AppDelegate::tick() {
  if (!panel_) return;
  Point p = platform_.screens.pointerLocation();
  std::uint64_t before = changes_;
  PointerTick::tick(*model_, panel_->screenFrame(), p);
  bool idle = p == lastPointer_ && changes_ == before && changes_ == changesAtLastTick_;
  lastPointer_ = p;
  changesAtLastTick_ = changes_;
  if (!idle) {
    idleTicks_ = 0;
  } else if (++idleTicks_ >= kIdleTicksBeforePause) {
    pauseTick();
  }
}

void AppDelegate::closeAll() {
  PointerTick::closeAll(*model_);
  if (panel_) panel_->orderOutAndIn();
  updateInputRegion();
}

// Without a compositor the window is cut to the island's outline as drawn.
// Returns whether it is cut to nothing.
bool AppDelegate::updateDrawnRegion() {
  if (!panel_ || !host_ || panel_->composited()) return false;
  std::vector<Rect> pixels = ui::pixelRects(ui::drawnOutline(*host_, "island"));
  const bool none = pixels.empty();
  panel_->setDrawnRegion(std::move(pixels));
  return none;
}

// A window cut to nothing is never asked to draw: lay the island out here,
// and follow a running animation frame by frame until it shows something.
void AppDelegate::layOutForRegion() {
  if (!host_) return;
  host_->update();
  if (updateDrawnRegion() && host_->needsFrame()) {
    if (regionFrames_.active()) return;
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    regionFrames_ = MainQueue::main().every(Seconds(kTick / 2), [weak] {
      auto d = weak.lock();
      if (!d || !d->host_) return;
      d->host_->update();
      if (!d->updateDrawnRegion() || !d->host_->needsFrame()) d->regionFrames_.cancel();
    });
  } else {
    regionFrames_.cancel();
  }
}

// The window takes the pointer only over the live island (or during a file
// drag, so the drop lands on us); everywhere else clicks reach what is below.
void AppDelegate::updateInputRegion() {
  if (!panel_ || !geometry_) return;
  const AppModel& m = *model_;
  if (!m.islandVisible() && !*m.isDragging) {
    panel_->setInputRect(std::nullopt);
    return;
  }
  Size s = m.shape();
  const Rect& p = geometry_->panel;
  panel_->setInputRect(Rect{p.width / 2 - s.width / 2, 0, s.width, s.height});
}

}  // namespace brim
