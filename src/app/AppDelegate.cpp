#include "app/AppDelegate.h"

#include "updater/Bundle.h"
#include "app/PointerTick.h"
#include "app/SingleInstance.h"
#include "base/GlibHandles.h"
#include "base/Trace.h"
#include "platform/GlobalInput.h"
#include "platform/InstanceRegistry.h"
#include "platform/IslandWindow.h"
#include "platform/Screens.h"

#include "ui/Outline.h"

#include <glib.h>

#include <cstdio>

namespace brim {

std::shared_ptr<AppDelegate> AppDelegate::create(DelegatePlatform platform, AppRoot& root) {
  return std::shared_ptr<AppDelegate>(new AppDelegate(std::move(platform), root));
}

AppDelegate::AppDelegate(DelegatePlatform platform, AppRoot& root)
    : platform_(std::move(platform)), root_(root), localServer_(platform_.notifyPort), trace_(platform_.traceTags) {}

// The window lets go of the host first; the host's tree then drops its
// native children while the window that holds them still stands.
AppDelegate::~AppDelegate() {
  if (panel_) panel_->setViewHost(nullptr);
  host_.reset();
}

void AppDelegate::applicationDidFinishLaunching() {
  if (!claimSingleInstance()) {
    platform_.terminate();
    return;
  }
  if (!placePanel()) return;  // no screen at all: nothing to place the island on
  followModel();
  wakeTick();
  root_.data.start();
  installMonitors();
  startServices();
  applyDemo();
}

bool AppDelegate::claimSingleInstance() {
  platform_.instances.onQuitRequested = weakly(weak_, [](AppDelegate& d) { d.platform_.terminate(); });
  std::string bundle = Bundle::mainBundlePath().value_or(Bundle::executablePath());
  return SingleInstance::apply(platform_.instances, Bundle::mainIdentifier(), bundle, Bundle::mainVersion(),
                               platform_.runLoopFor);
}

bool AppDelegate::placePanel() {
  auto screen = LaunchGeometry::chooseScreen(platform_.screens.screens(), platform_.screens.mainScreen());
  if (!screen) return false;
  applyGeometry(*screen);

  panel_ = platform_.makePanel();
  panel_->onScreensChanged = weakly(weak_, [](AppDelegate& d) { d.screensChanged(); });
  if (platform_.makeRoot) {
    RootView rootView = platform_.makeRoot(root_, *panel_);
    host_ = std::make_unique<ui::ViewHost>(rootView.root);
    host_->setSize(geometry_->panel.size());
    if (rootView.observe) hostSinks_ = rootView.observe(*host_);
    panel_->setViewHost(host_.get());
    // The shelf's pictures at the panel's scale.
    root_.shelf.thumbnailScale = panel_->scaleFactor();
    panel_->onFrameBegins = weakly(weak_, [](AppDelegate& d) { d.trace_.frameBegins(); });
    panel_->onFrameLaidOut = weakly(weak_, [](AppDelegate& d) { d.updateShape(); });
    panel_->onFrameDrawn = weakly(weak_, [](AppDelegate& d) { d.trace_.frameDrawn(*d.host_); });
    panel_->onNeedsRegion = weakly(weak_, [](AppDelegate& d) {
      d.composited_.reset();  // a compositor may have come or gone
      MainQueue::main().post(weakly(d.weak_, [](AppDelegate& e) { e.layOutForRegion(); }));
    });
  }
  panel_->show(geometry_->panel);
  return true;
}

void AppDelegate::applyGeometry(const ScreenInfo& screen) {
  geometry_ = LaunchGeometry::compute(screen);
  IslandState& island = root_.island;
  island.screenW = geometry_->screenW;
  if (geometry_->notch) {
    island.notchW = geometry_->notch->width;
    island.notchH = geometry_->notch->height;
  }
  island.theaterSize = geometry_->theaterSize;
  island.maxHeight = geometry_->panel.height - 20;
}

void AppDelegate::screensChanged() {
  if (screensPosted_) return;
  screensPosted_ = true;
  MainQueue::main().post(weakly(weak_, [](AppDelegate& d) {
    d.screensPosted_ = false;
    d.followScreens();
  }));
}

// The launch's rule again, on the screens as they are now: the island
// stays where it is while its screen does, and goes to the one the rule
// picks when its screen went. A screen's scale changes no point of the
// geometry, but the pictures drawn at it.
void AppDelegate::followScreens() {
  if (!panel_ || !geometry_) return;
  auto screen = LaunchGeometry::chooseScreen(platform_.screens.screens(), platform_.screens.mainScreen());
  // No screen at all for now: the panel stays until one comes.
  if (!screen) return;
  root_.shelf.thumbnailScale = panel_->scaleFactor();
  const LaunchGeometry before = *geometry_;
  if (screen->frame == before.screen.frame && screen->workArea == before.screen.workArea &&
      screen->safeAreaTop == before.screen.safeAreaTop) {
    trace("panel stays");
    return;
  }
  applyGeometry(*screen);
  const Rect& f = screen->frame;
  char placed[160];
  std::snprintf(placed, sizeof placed, "panel placed on a screen of %g x %g at %g %g", f.width, f.height, f.x, f.y);
  trace(placed);
  if (host_) host_->setSize(geometry_->panel.size());
  panel_->show(geometry_->panel);
  updateInputRegion();
  wakeAndTick();
}

void AppDelegate::followModel() {
  // Once per turn, after the changes are stored: the window's input region
  // and the pointer tick. The view host redraws by itself.
  WeakPtr<AppDelegate> weak = weak_.get();
  auto changed = [weak] {
    AppDelegate* d = weak.get();
    if (!d || d->changePosted_) return;
    d->changePosted_ = true;
    MainQueue::main().post(weakly(d->weak_, [](AppDelegate& d) {
      d.changePosted_ = false;
      // Models assign some values again unchanged at every poll: only a
      // change of what the tick reads wakes it.
      TickInputs now = d.tickInputs();
      if (now == d.lastInputs_) return;
      d.lastInputs_ = now;
      ++d.changes_;
      d.wakeAndTick();
      d.updateInputRegion();
    }));
  };
  cancellables_.push_back(root_.island.objectWillChange.connect(changed));
  cancellables_.push_back(root_.data.objectWillChange.connect(changed));
  cancellables_.push_back(root_.sysObs.objectWillChange.connect(changed));
  cancellables_.push_back(root_.castBridge.objectWillChange.connect(changed));
  cancellables_.push_back(root_.updater.objectWillChange.connect(changed));
  updateInputRegion();

  // The panel takes the keyboard for the tabs that type, when the view
  // becomes one of them (a repeated write of the same view does nothing),
  // and gives it back when they are left or the island collapses.
  cancellables_.push_back(root_.island.view.sink(weakly(weak_, [](AppDelegate& d, const AppView& v) {
    if (d.lastView_ == v) return;
    d.lastView_ = v;
    if (!d.panel_) return;
    // In a Wayland session the keyboard came from a click into the island
    // and stays until the island collapses, whatever tab the click chose.
    if (v == AppView::drop || v == AppView::cast || v == AppView::party)
      d.panel_->makeKey();
    else if (!d.panel_->seesPointerOnlyOverItself())
      d.panel_->resignKey();
  })));
  cancellables_.push_back(root_.island.expanded.sink(weakly(weak_, [](AppDelegate& d, const bool& open) {
    if (d.panel_ && !open) d.panel_->resignKey();
  })));
  // What the view left kept may go at the next rest.
  cancellables_.push_back(root_.island.expanded.observe(weakly(weak_, [](AppDelegate& d, const bool& open) {
    if (open != *d.root_.island.expanded) d.releaseDue_ = true;
  })));
  cancellables_.push_back(root_.island.view.observe(weakly(weak_, [](AppDelegate& d, const AppView& v) {
    if (v != *d.root_.island.view) d.releaseDue_ = true;
  })));
}

void AppDelegate::installMonitors() {
  platform_.input.onPointerMoved = weakly(weak_, [](AppDelegate& d) { d.wakeAndTick(); });
  auto esc = weakly(weak_, [](AppDelegate& d) { d.closeAll(); });
  panel_->onEscapeKey = esc;
  platform_.input.onEscape = esc;
  lastDragChangeCount_ = platform_.input.dragChangeCount();
  platform_.input.onLeftMouseUp = weakly(weak_, [](AppDelegate& d) {
    d.trace_.clic();
    if (!d.panel_) return;
    PointerTick::mouseUp(d.root_, d.panel_->screenFrame(), d.platform_.screens.pointerLocation(),
                         d.platform_.input.dragChangeCount(), d.lastDragChangeCount_, {});
  });
  platform_.input.onDrag = weakly(weak_, [](AppDelegate& d, bool files) { PointerTick::dragged(d.root_, files); });
  WeakPtr<AppDelegate> weak = weak_.get();
  panel_->onFileDrop = [weak](const std::vector<std::string>& urls, Point where) {
    if (urls.empty()) return;
    // A drop target of the view (the shelf box) takes it first.
    if (AppDelegate* d = weak.get(); d && d->host_ && d->host_->fileDropped(urls, where)) return;
    MainQueue::main().post([weak, urls] {
      AppDelegate* d = weak.get();
      if (!d) return;
      d->root_.shelf.add(urls);
      d->root_.island.view = AppView::drop;
      d->root_.island.expanded = true;
    });
  };
}

void AppDelegate::startServices() {
  localServer_.onNotify = weakly(weak_, [](AppDelegate& d, const std::string& text) {
    d.root_.notices.pushNotif(text);
  });
  localServer_.start();
  root_.suite.start(geometry_->screen.number);

  // The notifications-access hint, once, unless the permission page shows then.
  delayed_.push_back(MainQueue::main().after(Seconds(3.0), weakly(weak_, [](AppDelegate& d) {
    if (*d.root_.feed.needsAccess && *d.root_.island.view != AppView::onboarding)
      d.root_.notices.push(VeyNotif(VeyNotif::Source::ai, "Messages et Mail",
                                    "Autorise l'accès aux notifications (clic sur la liste)"));
  })));
}

void AppDelegate::applyDemo() {
  const auto& demo = platform_.demo;
  if (!demo) return;
  if (*demo == "diskimages") root_.disks.setAllowImages(true);
  if (demo->rfind("disk:", 0) == 0) {
    // A path may hold spaces or '%': GLib escapes it into a proper file URL.
    if (GCharPtr uri{g_filename_to_uri(demo->substr(5).c_str(), nullptr, nullptr)}) {
      std::string url = uri.get();
      delayed_.push_back(MainQueue::main().after(Seconds(1.5), weakly(weak_, [url](AppDelegate& d) {
        d.root_.disks.announce(url);
      })));
    }
  }
  if (demo->rfind("music", 0) == 0) {
    root_.data.music = MusicInfo{true, "Titre de test", "Artiste", "Music", std::nullopt, 62, 214};
    root_.data.positionSampledAt = MainQueue::main().wallNow();
    bool player = *demo == "music";
    delayed_.push_back(MainQueue::main().after(Seconds(1.0), weakly(weak_, [player](AppDelegate& d) {
      d.root_.island.showPlayer = player;
      d.root_.island.view = AppView::home;
      d.root_.island.expanded = true;
    })));
  }
  if (*demo == "nuvelo") {
    delayed_.push_back(MainQueue::main().after(Seconds(1.0), weakly(weak_, [](AppDelegate& d) {
      d.root_.island.view = AppView::nuvelo;
      d.root_.island.expanded = true;
    })));
  }
}

AppDelegate::TickInputs AppDelegate::tickInputs() const {
  const IslandState& s = root_.island;
  return {s.shape(), s.islandVisible(), *s.expanded, *s.theater, *s.showNotifBanner, *s.isDragging, *s.view, *s.notchH};
}

void AppDelegate::applicationWillTerminate() { root_.sysObs.restoreNativeOSD(); }

// The tick runs every 1/30 s while its inputs change: the pointer moves or
// the model changes. When a whole second of ticks finds the same pointer and
// an unchanged model it pauses, since further ticks would decide the same;
// pointer motion or a model change starts it again at once; the desktop's
// input reports warps of the pointer too where the X server records motion.
// A check every second while paused, woken with the other polls of whole
// seconds, catches any other move that sent nothing.
bool AppDelegate::wakeTick() {
  idleTicks_ = 0;
  if (cursorTimer_.active() || platform_.demo || !panel_) return false;
  pausedCheck_.cancel();
  release_.cancel();  // the release waits for the next rest
  trace("tick woken");
  cursorTimer_ = MainQueue::main().every(Seconds(kTick), weakly(weak_, [](AppDelegate& d) { d.tick(); }));
  return true;
}

// What wakes the paused tick is decided on at once, not a tick later: the
// pointer may already be at the top centre.
void AppDelegate::wakeAndTick() {
  if (wakeTick()) tick();
}

void AppDelegate::pauseTick() {
  cursorTimer_.cancel();
  trace("tick paused");
  platform_.input.pointerMovedSinceLastAsk();  // the place the check compares with
  pausedCheck_ = MainQueue::main().every(
      Seconds(kPausedCheck),
      weakly(weak_, [](AppDelegate& d) {
        if (d.platform_.input.pointerMovedSinceLastAsk()) d.wakeAndTick();
      }),
      Seconds(kPausedCheck));
  releaseAtRest();
}

// The island's fades and springs are over once the tick pauses: what is
// drawn in the paused second that follows is what the view on screen
// needs; the rest belonged to the views left.
void AppDelegate::releaseAtRest() {
  const DelegatePlatform::RestRelease& r = platform_.restRelease;
  if (!releaseDue_ || !r.mark || !r.release) return;
  r.mark();
  release_ = MainQueue::main().after(Seconds(kPausedCheck), weakly(weak_, [](AppDelegate& d) {
    d.releaseDue_ = false;
    d.platform_.restRelease.release();
  }));
}

void AppDelegate::tick() {
  if (!panel_) return;
  Point p = platform_.screens.pointerLocation();
  std::uint64_t before = changes_;
  PointerTick::tick(root_, panel_->screenFrame(), p);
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
  PointerTick::closeAll(root_);
  if (panel_) panel_->orderOutAndIn();
  updateInputRegion();
}

// The window is cut to the island's outline as this frame lays it out, not
// as some frame was drawn: a frame the window never shows (cut to nothing,
// or handed to GTK's own drawing) must still give the shape, or the window
// stays cut to what it showed last. Returns whether it is cut to nothing.
bool AppDelegate::updateShape() {
  if (!panel_ || !host_) return false;
  if (!composited_) composited_ = panel_->composited();
  const bool composited = *composited_;
  // Frames that only move a figure lay nothing out again: the outline is
  // the one already cut.
  const ShapeBasis basis{host_.get(), host_->revision(), host_->size(), host_->scale(), composited};
  if (basis == shapeBasis_) return shapeNone_;
  const ui::PixelRule rule = composited ? ui::PixelRule::touched : ui::PixelRule::centre;
  std::vector<Rect> pixels = ui::pixelRects(ui::drawnOutline(*host_, "island"), rule);
  const bool none = pixels.empty();
  trace_.shape(pixels);
  panel_->setShape(std::move(pixels));
  shapeBasis_ = basis;
  shapeNone_ = none;
  return none;
}

// A window cut to nothing is never asked to draw: lay the island out here,
// and follow a running animation frame by frame until it shows something.
void AppDelegate::layOutForRegion() {
  if (!host_) return;
  host_->update();
  if (updateShape() && host_->needsFrame()) {
    if (regionFrames_.active()) return;
    WeakPtr<AppDelegate> weak = weak_.get();
    regionFrames_ = MainQueue::main().every(Seconds(kTick / 2), [weak] {
      AppDelegate* d = weak.get();
      if (!d || !d->host_) return;
      d->host_->update();
      if (!d->updateShape() || !d->host_->needsFrame()) d->regionFrames_.cancel();
    });
  } else {
    regionFrames_.cancel();
  }
}

// The window takes the pointer only over the live island (or during a file
// drag, so the drop lands on us); everywhere else clicks reach what is below.
void AppDelegate::updateInputRegion() {
  if (!panel_ || !geometry_) return;
  const IslandState& m = root_.island;
  // In front of a full-screen window while the island shows something.
  panel_->setInFront(m.islandVisible());
  if (panel_->seesPointerOnlyOverItself()) {
    panel_->setInputRect(PointerTick::inputRect(geometry_->panel, panel_->screenFrame(), m));
    return;
  }
  if (!m.islandVisible() && !*m.isDragging) {
    panel_->setInputRect(std::nullopt);
    return;
  }
  Size s = m.shape();
  const Rect& p = geometry_->panel;
  panel_->setInputRect(Rect{p.width / 2 - s.width / 2, 0, s.width, s.height});
}

}  // namespace brim
