/*
 * Builds the island's state object, connects the producers of its data to it, and computes the
 * values that depend on several fields at once. create() constructs the model and then calls
 * wire(), which installs the callbacks and starts the producers. Notices from the tracker, feed,
 * disks, friends and pet go into the one notice queue, while changes of the shelf and the feed are
 * passed on as changes of the model. Each callback captures a weak pointer and does nothing once
 * the model is gone. shape() and droppedURL() store nothing and work from the current fields at
 * each call.
 */
#include "app/AppModel.h"

#include "app/AutoUpdater.h"
#include "app/Island.h"
#include "pet/model/NuveloFoyer.h"
#include "platform/Permissions.h"

namespace brim {

// Wiring can't move into the constructor: weak_from_this() yields an empty pointer until a
// shared_ptr owns the object, and every callback would then find no model.
std::shared_ptr<AppModel> AppModel::create(AppPlatform platform) {
  std::shared_ptr<AppModel> model(new AppModel(platform));
  model->wire();
  return model;
}

// Members are initialised in the order the header declares them, so dataOwner_ must stay declared
// before the data reference bound to it.
AppModel::AppModel(AppPlatform platform)
    : dataOwner_(std::make_shared<SystemData>(platform.system, platform.systemSettings)),
      data(*dataOwner_),
      sysObs(platform.audio, platform.backlight, platform.mediaKeys),
      shelf(platform.defaults),
      aiTracker(platform.accessibility),
      feed(NotificationFeed::fromSettings(platform.files, platform.notifications, platform.identifiers)),
      disks(platform.volumes, DiskWatcher::mountRootsSetting()),
      suite(platform.suiteBus),
      dropBridge(platform.webViews, platform.systemSettings.dropBaseURL),
      castBridge(platform.webViews, platform.systemSettings.castBaseURL, platform.permissions),
      friendBridge(FriendBridge::shared()),
      platform_(platform) {
  BRIM_ASSERT_MAIN();
  // The owned objects are members, built above in declaration order.
  const Permissions& p = platform_.permissions;
  // All four permissions are needed; a single missing one makes the model start on the onboarding
  // view.
  bool granted = p.accessibility() && p.screenCapture() && p.camera() && p.calendar();
  if (!granted) view.set(AppView::onboarding);
}

AppModel::~AppModel() = default;

void AppModel::wire() {
  std::weak_ptr<AppModel> weak = weak_from_this();

  shelfSink_ = shelf.objectWillChange.connect([weak] {
    if (auto m = weak.lock()) m->objectWillChange.emit();
  });

  // The setter hook runs after the write and receives the old value, so writing the same value
  // again changes nothing. Hiding keeps bannerLeaving true for kLeaving, 0.45 s. Cancelling first
  // matters when the banner returns early: hidden at 0 s, shown at 0.2 s and hidden at 0.3 s, it
  // leaves until 0.75 s, not 0.45 s.
  showNotifBanner.setDidSet([weak](const bool& previous) {
    auto m = weak.lock();
    if (!m || *m->showNotifBanner == previous) return;
    m->leaveTimer_.cancel();
    if (*m->showNotifBanner) {
      m->bannerLeaving = false;
    } else {
      m->bannerLeaving = true;
      m->leaveTimer_ = MainQueue::main().after(Seconds(kLeaving), [weak] {
        if (auto m = weak.lock()) m->bannerLeaving = false;
      });
    }
  });

  aiTracker.onFinish = [weak](const std::string& text) {
    if (auto m = weak.lock()) m->pushNotif(text);
  };
  aiTracker.start();

  feed.onNotif = [weak](const VeyNotif& n) {
    if (auto m = weak.lock()) m->push(n);
  };

  disks.onDisk = [weak](const VeyNotif& n) {
    if (auto m = weak.lock()) m->push(n);
  };
  // Edits a copy and writes it back only if a notice carried this volume's URL, so an unrelated
  // volume going away doesn't touch the published list. Notices without a URL stay.
  disks.onGone = [weak](const std::string& volumeURL) {
    auto m = weak.lock();
    if (!m) return;
    auto list = *m->notifications;
    auto removed = std::erase_if(list, [&](const VeyNotif& n) { return n.url && *n.url == volumeURL; });
    if (removed) m->notifications = std::move(list);
  };
  disks.start();

  friendBridge.onNotice = [weak](const std::string& text) {
    if (auto m = weak.lock()) m->push(VeyNotif(VeyNotif::Source::ai, "Amis", text));
  };
  friendBridge.onTavoli = [weak](const std::string& name) {
    if (auto m = weak.lock()) m->push(VeyNotif(VeyNotif::Source::ai, name, name + " pense à vous 💕"));
  };

  auto& foyer = NuveloFoyer::shared();
  foyer.onNotice = [weak](const std::string& titre, const std::string& corps) {
    if (auto m = weak.lock()) m->push(VeyNotif(VeyNotif::Source::ai, titre, corps));
  };
  foyer.demarrer();
  // Each time the island opens (duplicates dropped), refresh a stale pet state.
  nuveloSinks_.push_back(expanded.observe([weak](const bool& now) {
    auto m = weak.lock();
    if (!m || !now || *m->expanded == now) return;
    NuveloFoyer::shared().relireSiVieux();
  }));

  feed.start();

  suite.onParlorin = [weak](int count) {
    if (auto m = weak.lock()) m->setParlorin(count);
  };
  suite.onParlorinPoke = [weak](const std::string& from) {
    if (auto m = weak.lock()) m->pokeParlorin(from);
  };
  suiteSinks_.push_back(suite.wallpaperVolume.sink([weak](const bool& v) {
    auto m = weak.lock();
    if (m && m->sysObs.deferVolume() != v) m->sysObs.setDeferVolume(v);
  }));
  suiteSinks_.push_back(suite.wallpaperBrightness.sink([weak](const bool& v) {
    auto m = weak.lock();
    if (m && m->sysObs.deferBrightness() != v) m->sysObs.setDeferBrightness(v);
  }));
  suiteSinks_.push_back(feed.objectWillChange.connect([weak] {
    if (auto m = weak.lock()) m->objectWillChange.emit();
  }));

  // Theater mode lasts while the cast tab shows a watched screen: leaving the
  // tab or losing the stream ends it, so the island can collapse again.
  theaterSinks_.push_back(view.observe([weak](const AppView& v) {
    auto m = weak.lock();
    if (m && v != AppView::cast && *m->theater) m->theater = false;
  }));
  // Only connected and live keep theater mode; a change to another phase ends it.
  theaterSinks_.push_back(castBridge.phase.observe([weak](const CastBridge::Phase& ph) {
    auto m = weak.lock();
    if (m && ph != CastBridge::Phase::connected && ph != CastBridge::Phase::live && *m->theater) m->theater = false;
  }));

  clipboard.start();
  AutoUpdater::shared().start();
}

// Collects the current state for Island::shapeSize, then adds 30 to the height for a known update,
// only on the open home view without a player. Music that plays while showPlayer is off still
// counts as no player, so a height of 260 becomes 290 there too.
Size AppModel::shape() const {
  Island::State s;
  s.expanded = *expanded;
  s.view = *view;
  s.playing = playing();
  s.badge = parlorinBadge() > 0;
  s.hud = hudActive();
  s.notifBanner = *showNotifBanner;
  s.notchW = *notchW;
  s.notchH = *notchH;
  s.vh = *viewHeight;
  s.theater = *theater;
  s.theaterSize = *theaterSize;
  s.player = homePlayer();
  Size size = Island::shapeSize(s);
  if (*expanded && *view == AppView::home && !homePlayer() && AutoUpdater::shared().updateAvailable->has_value())
    size.height += 30;
  return size;
}

std::optional<std::string> AppModel::droppedURL() const {
  if (shelf.selected->has_value()) return *shelf.selected;
  if (!shelf.items->empty()) return shelf.items->front();
  return std::nullopt;
}

// Writing none removes just the file droppedURL() returns now, and does nothing on an empty shelf.
// Writing a URL adds it without selecting it here, so droppedURL() may go on returning another
// file.
void AppModel::setDroppedURL(const std::optional<std::string>& url) {
  if (url) {
    shelf.add({*url});
  } else if (auto current = droppedURL()) {
    shelf.remove(*current);
  }
}

// Built on the first call and kept; until then partyBridgeIfCreated() returns null.
PartyBridge& AppModel::partyBridge() {
  if (!partyBridge_) partyBridge_ = std::make_unique<PartyBridge>(dataOwner_, platform_.webViews, platform_.systemSettings.partyBaseURL);
  return *partyBridge_;
}

}  // namespace brim
