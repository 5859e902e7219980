/*
 * Composes the program: constructs the producers, the island's state and the notice queue, then
 * joins them. create() runs the constructor, one wiring step per producer or concern, and
 * startServices() at the end. Events that carry a message go to the notice queue, and changes of
 * the shelf, clipboard and feed are passed on as changes of the island's state. Other observers
 * follow the open flag, the view and the cast bridge to end theater mode and tell the hidden pages
 * whether they are on screen. The tracker, disks and pet start inside their own wiring steps,
 * after their handlers are set.
 */
#include "app/AppRoot.h"

#include "base/UserDefaults.h"

#include "app/FriendBridgeLink.h"
#include "pet/model/NuveloFoyer.h"
#include "platform/Permissions.h"

namespace brim {

// The constructor is private, so make_shared can't reach it and the object is made with new.
// startServices() stays last so that the feed and updater find their handlers in place.
std::shared_ptr<AppRoot> AppRoot::create(AppPlatform platform) {
  std::shared_ptr<AppRoot> root(new AppRoot(std::move(platform)));
  root->wireShelf();
  root->wireAITracker();
  root->wireFeed();
  root->wireDisks();
  root->wireFriends();
  root->wirePet();
  root->wireSuite();
  root->wireTheater();
  root->wireHiddenPages();
  root->wireUpdater();
  root->startServices();
  return root;
}

// The argument is moved into platform_ first, so every later initialiser must read platform_ and
// not the emptied parameter. Order follows the declarations in the header: the owners come before
// the references bound to them, data, sysObs and updater before the island that takes their
// published fields, and the island before the notices. The feed gets a pointer to
// platform_.identifiers, which is valid because platform_ is destroyed last.
AppRoot::AppRoot(AppPlatform platform)
    : platform_(std::move(platform)),
      updaterOwner_(AutoUpdater::create(platform_.updater, platform_.signing, platform_.packages, platform_.http)),
      dataOwner_(std::make_shared<SystemData>(platform_.system, platform_.systemSettings, platform_.http, platform_.demo)),
      friendBridgeOwner(FriendBridge::create(FriendPlatform{platform_.defaults, platform_.secrets, platform_.relaySockets,
                                                            platform_.systemSettings.dropBaseURL, platform_.relayCAFile})),
      friendBridge(*friendBridgeOwner),
      updater(*updaterOwner_),
      data(*dataOwner_),
      sysObs(platform_.audio, platform_.backlight, platform_.mediaKeys),
      island({data.music, sysObs.showVolumeHUD, sysObs.showBrightnessHUD, updater.updateAvailable}),
      notices(island, platform_.workspace),
      shelf(platform_.defaults, platform_.input, platform_.thumbnails),
      aiTracker(platform_.accessibility),
      feed(NotificationFeed::fromSettings(platform_.defaults, platform_.files, platform_.notifications, &platform_.identifiers,
                                        platform_.desktopApps.get())),
      disks(platform_.volumes, DiskWatcher::mountRootsSetting(platform_.defaults)),
      suite(platform_.suiteBus),
      clipboard(platform_.pasteboard, platform_.defaults),
      dropBridge(platform_.webViews, platform_.systemSettings.dropBaseURL,
                 {.maxBytes = platform_.defaults.integer(DropBridge::kMaxBytesKey).value_or(DropBridge::kDefaultMaxBytes),
                  .downloads = std::nullopt}),
      castBridge(platform_.castWebViews ? *platform_.castWebViews : platform_.webViews,
                 platform_.systemSettings.castBaseURL, platform_.permissions),
      pet_(NuveloFoyer::create(std::make_shared<FriendBridgeLink>(friendBridge), platform_.defaults, platform_.http)) {
  BRIM_ASSERT_MAIN();
  icons.configure(platform_.iconLookup, platform_.identifiers);
  // Runs before any wiring, so the theater and hidden-page observers are not yet attached when the
  // view switches to onboarding.
  probePermissions();
}

// Members are destroyed in reverse order of declaration: weak_ first, then the party bridge and
// the subscriptions in sinks_, and only afterwards the producers those subscriptions watch.
AppRoot::~AppRoot() = default;

// Any missing permission opens the permission page; it re-checks by itself.
// One the session or the machine can never grant (no camera) is no reason
// to hold the banners back.
void AppRoot::probePermissions() {
  const Permissions& p = platform_.permissions;
  // A missing camera or screen capture counts against the result only if it could be granted:
  // camera() false with cameraGrantable() false passes, with cameraGrantable() true it opens the
  // page. Accessibility and calendar have no such exception.
  bool granted =
      p.accessibility() && (p.screenCapture() || !p.screenCaptureGrantable()) && (p.camera() || !p.cameraGrantable()) &&
      p.calendar();
  if (!granted) island.view.set(AppView::onboarding);
}

// The shelf's and the clipboard history's changes reach the island's observers.
void AppRoot::wireShelf() {
  // sinks_ holds the subscription for as long as the root lives.
  sinks_.push_back(shelf.objectWillChange.connect(weakly(weak_, [](AppRoot& r) {
    r.island.objectWillChange.emit();
  })));
  sinks_.push_back(clipboard.objectWillChange.connect(weakly(weak_, [](AppRoot& r) {
    r.island.objectWillChange.emit();
  })));
}

void AppRoot::wireAITracker() {
  aiTracker.onFinish = weakly(weak_, [](AppRoot& r, const std::string& text) { r.notices.pushNotif(text); });
  aiTracker.start();
}

// The feed is only connected here; startServices() starts it once the remaining steps are done.
void AppRoot::wireFeed() {
  feed.onNotif = weakly(weak_, [](AppRoot& r, const VeyNotif& n) { r.notices.push(n); });
  sinks_.push_back(feed.objectWillChange.connect(weakly(weak_, [](AppRoot& r) {
    r.island.objectWillChange.emit();
  })));
}

// Both handlers are set before start(), so a disk reported during the start already reaches the
// queue. A volume that goes away is matched by its URL.
void AppRoot::wireDisks() {
  disks.onDisk = weakly(weak_, [](AppRoot& r, const VeyNotif& n) { r.notices.push(n); });
  disks.onGone = weakly(weak_, [](AppRoot& r, const std::string& volumeURL) {
    r.notices.removeVolume(volumeURL);
  });
  disks.start();
}

void AppRoot::wireFriends() {
  friendBridge.onNotice = weakly(weak_, [](AppRoot& r, const std::string& text) {
    r.notices.push(VeyNotif(VeyNotif::Source::ai, "Amis", text));
  });
  // The friend's name serves as the notice's title and again at the start of its text.
  friendBridge.onTavoli = weakly(weak_, [](AppRoot& r, const std::string& name) {
    r.notices.push(VeyNotif(VeyNotif::Source::ai, name, name + " pense à vous 💕"));
  });
}

void AppRoot::wirePet() {
  pet_->onNotice = weakly(weak_, [](AppRoot& r, const std::string& titre, const std::string& corps) {
    r.notices.push(VeyNotif(VeyNotif::Source::ai, titre, corps));
  });
  pet_->demarrer();
  // Each time the island opens (repeats dropped), a stale pet state is read again.
  sinks_.push_back(island.expanded.observe(weakly(weak_, [](AppRoot& r, const bool& now) {
    // The observer runs before the new value is stored, so *expanded is still the old one. Only
    // false to true reads the pet state again; true to true and closing do not.
    if (now && !*r.island.expanded) r.pet_->relireSiVieux();
  })));
}

void AppRoot::wireSuite() {
  suite.onParlorin = weakly(weak_, [](AppRoot& r, int count) { r.notices.setParlorin(count); });
  suite.onParlorinPoke = weakly(weak_, [](AppRoot& r, const std::string& from) {
    r.notices.pokeParlorin(from);
  });
  sinks_.push_back(suite.wallpaperVolume.sink(weakly(weak_, [](AppRoot& r, const bool& v) {
    // Setting the flag only when it differs keeps a repeated value from the suite from reaching
    // the observer again.
    if (r.sysObs.deferVolume() != v) r.sysObs.setDeferVolume(v);
  })));
  sinks_.push_back(suite.wallpaperBrightness.sink(weakly(weak_, [](AppRoot& r, const bool& v) {
    if (r.sysObs.deferBrightness() != v) r.sysObs.setDeferBrightness(v);
  })));
}

// Theater mode lasts while the cast tab shows a watched screen: leaving the
// tab, losing the stream or starting a broadcast of our own (a code appears)
// ends it, so the island can collapse again.
void AppRoot::wireTheater() {
  sinks_.push_back(island.view.observe(weakly(weak_, [](AppRoot& r, const AppView& v) {
    if (v != AppView::cast && *r.island.theater) r.island.theater = false;
  })));
  sinks_.push_back(castBridge.phase.observe(weakly(weak_, [](AppRoot& r, const CastBridge::Phase& ph) {
    // Connected and live are the two phases that keep theater mode. It is written only while it is
    // on, so other phase changes leave the state untouched.
    if (ph != CastBridge::Phase::connected && ph != CastBridge::Phase::live && *r.island.theater)
      r.island.theater = false;
  })));
  sinks_.push_back(castBridge.code.observe(weakly(weak_, [](AppRoot& r, const std::string& code) {
    // An empty code means no broadcast and leaves theater mode alone.
    if (!code.empty() && *r.island.theater) r.island.theater = false;
  })));
}

// The cast, drop and party pages may end a while after their tabs have
// left the screen.
void AppRoot::wireHiddenPages() {
  // Each of these two observers passes on its incoming value and reads only the other field from
  // the state, because its own field still holds the old value at this point. Reading both from
  // the state would tell the pages about the tab just left.
  sinks_.push_back(island.view.observe(weakly(weak_, [](AppRoot& r, const AppView& v) {
    r.tellPagesOnScreen(*r.island.expanded, v);
  })));
  sinks_.push_back(island.expanded.observe(weakly(weak_, [](AppRoot& r, const bool& expanded) {
    r.tellPagesOnScreen(expanded, *r.island.view);
  })));
}

// At most one page is on screen: with the island open on drop, cast gets false, drop true and
// party false; with it closed, all get false. The party bridge is skipped while it doesn't exist,
// and partyBridge() tells it the current state when it is built.
void AppRoot::tellPagesOnScreen(bool expanded, AppView v) {
  castBridge.setOnScreen(expanded && v == AppView::cast);
  dropBridge.setOnScreen(expanded && v == AppView::drop);
  if (partyBridge_) partyBridge_->setOnScreen(expanded && v == AppView::party);
}

// A newer release that the package manager or an administrator installs is
// told as a notice.
void AppRoot::wireUpdater() {
  updater.onNotice = weakly(weak_, [](AppRoot& r, const std::string& titre, const std::string& corps) {
    r.notices.push(VeyNotif(VeyNotif::Source::ai, titre, corps));
  });
}

void AppRoot::startServices() {
  feed.start();
  clipboard.start();
  updater.start();
}

std::optional<std::string> AppRoot::droppedURL() const {
  if (shelf.selected->has_value()) return *shelf.selected;
  if (!shelf.items->empty()) return shelf.items->front();
  return std::nullopt;
}

// Only the file droppedURL() returns at this moment is removed, and an empty shelf is left as it
// is. A written URL is added but not selected here, so droppedURL() may still return another file.
void AppRoot::setDroppedURL(const std::optional<std::string>& url) {
  if (url) {
    shelf.add({*url});
  } else if (auto current = droppedURL()) {
    shelf.remove(*current);
  }
}

PartyBridge& AppRoot::partyBridge() {
  if (!partyBridge_) {
    const auto& s = platform_.systemSettings;
    // The player is chosen once, at creation, from the settings, the system's players and the
    // music folder setting. A folder changed later is not read again here, since the bridge is
    // kept.
    auto player = PartyBridge::playerFor(dataOwner_, s, platform_.system.players,
                                         platform_.defaults.string("vey.party.musicFolder"));
    partyBridge_ = std::make_unique<PartyBridge>(dataOwner_, platform_.webViews,
                                                 PartySettings{s.partyBaseURL, s.iTunesSearchBaseURL},
                                                 platform_.workspace, platform_.http, std::move(player));
    // The view and open observers skip a bridge that doesn't exist yet, so a new one must be told
    // the current state. Without this, a bridge first built while the party tab is open would not
    // hear of it until the next change.
    partyBridge_->setOnScreen(*island.expanded && *island.view == AppView::party);
  }
  return *partyBridge_;
}

}  // namespace brim
