#pragma once
// The composition root: builds every producer of the island's data and the
// objects the whole process shares (friends channel, pet home model,
// updater, icon cache), the island's state and its notice queue; probes the
// permissions; wires each producer to the queue and the state; starts them.
// Built once in main; everything below receives references from it.
//
// Main thread only.
#include "base/MainQueue.h"
#include "base/Published.h"
#include "base/WeakPtr.h"
#include "dashboard/ClipboardManager.h"
#include "files/DropBridge.h"
#include "files/FileShelf.h"
#include "friends/FriendBridge.h"
#include "island/kit/AppIcons.h"
#include "island/state/IslandState.h"
#include "island/state/NoticeQueue.h"
#include "notices/AITracker.h"
#include "notices/DiskWatcher.h"
#include "notices/NotificationFeed.h"
#include "notices/SuiteLink.h"
#include "party/CastBridge.h"
#include "party/PartyBridge.h"
#include "platform/AppIdentifiers.h"
#include "platform/SecretStore.h"
#include "base/WebSocket.h"
#include "system/SystemData.h"
#include "system/SystemObserver.h"
#include "updater/AutoUpdater.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brim {

class Permissions;
class Workspace;
class SuiteBus;
class Volumes;
class FileWatcher;
class AudioOutput;
class Backlight;
class MediaKeys;
class Accessibility;
class WebViewFactory;
class UserDefaults;
class HttpClient;
class CodeSigning;
class AppIconLookup;
class NuveloFoyer;
class Camera;
class Pasteboard;
class GlobalInput;
class FileThumbnails;

// What the program needs of the desktop, handed in at construction.
struct AppPlatform {
  Permissions& permissions;
  Workspace& workspace;
  SuiteBus& suiteBus;
  Volumes& volumes;
  FileWatcher& files;
  AudioOutput& audio;
  Backlight& backlight;
  MediaKeys& mediaKeys;
  Accessibility& accessibility;
  WebViewFactory& webViews;  // the hidden pages of the drop, cast and party bridges
  UserDefaults& defaults;    // the settings store
  HttpClient& http;          // every web request of the models
  SystemPlatform system;
  SystemSettings systemSettings;
  const CodeSigning& signing;         // what the updater checks downloads with
  AutoUpdater::Settings updater;      // empty: no update checks
  AppIdentifiers identifiers;         // application identifiers → desktop ids
  std::shared_ptr<AppIconLookup> iconLookup;  // none: no application icons
  std::optional<std::string> demo = SystemData::demo();  // the BRIMLET_DEMO value
  // Where desktop notifications are seen; none: the feed reads its store folder.
  NotificationMonitor* notifications = nullptr;
  // The friends channel's secret store and relay sockets; none: the token
  // stays in memory and the channel offline.
  std::shared_ptr<SecretStore> secrets = nullptr;
  std::shared_ptr<WebSocketFactory> relaySockets = nullptr;
  std::optional<std::string> relayCAFile = std::nullopt;  // "vey.friends.relayCAFile"
  // The desktop's clipboard; none: no clipboard history is taken.
  std::shared_ptr<Pasteboard> pasteboard = nullptr;
  // The shelf's drag poll asks it for the left button; none: never held.
  GlobalInput* input = nullptr;
  // The shelf's file pictures; none: no pictures.
  FileThumbnails* thumbnails = nullptr;
  // The camera mirror's capture; none: the mirror shows an empty frame.
  std::shared_ptr<Camera> camera = nullptr;
  // The cast page's view, where it needs another engine (WebRTC); none: webViews.
  WebViewFactory* castWebViews = nullptr;
  // The installed applications that notices name; none: notices show their
  // kind's name and icon.
  std::shared_ptr<DesktopApps> desktopApps = nullptr;
  // Which files the package manager installed; none: no copy is a package's.
  std::shared_ptr<const PackageDatabase> packages = nullptr;
};

class AppRoot {
 public:
  // Builds the owned objects, probes the permissions, wires every producer
  // and starts them.
  static std::shared_ptr<AppRoot> create(AppPlatform platform);
  ~AppRoot();
  AppRoot(const AppRoot&) = delete;
  AppRoot& operator=(const AppRoot&) = delete;

 private:
  AppPlatform platform_;
  std::shared_ptr<AutoUpdater> updaterOwner_;
  std::shared_ptr<SystemData> dataOwner_;  // the party bridge holds it weakly

 public:
  // Shared by the whole process.
  std::shared_ptr<FriendBridge> friendBridgeOwner;  // shared: its relay callbacks hold it weakly
  FriendBridge& friendBridge;
  AutoUpdater& updater;
  AppIcons icons;

  // The producers, in the order they are built.
  SystemData& data;
  SystemObserver sysObs;
  IslandState island;
  NoticeQueue notices;
  FileShelf shelf;
  AITracker aiTracker;
  NotificationFeed feed;
  DiskWatcher disks;
  SuiteLink suite;
  ClipboardManager clipboard;
  DropBridge dropBridge;
  CastBridge castBridge;

 private:
  std::shared_ptr<NuveloFoyer> pet_;

 public:
  NuveloFoyer& pet() { return *pet_; }

  // The shelf's selected file, else its first; writing none removes it.
  std::optional<std::string> droppedURL() const;
  void setDroppedURL(const std::optional<std::string>& url);

  // Created on first use and kept.
  PartyBridge& partyBridge();
  PartyBridge* partyBridgeIfCreated() const { return partyBridge_.get(); }

  // The camera the dashboard's mirror captures with, or none.
  Camera* camera() const { return platform_.camera.get(); }

  // For work that may outlive the root (posted callbacks).
  WeakPtr<AppRoot> weakPtr() const { return weak_.get(); }

 private:
  explicit AppRoot(AppPlatform platform);
  void probePermissions();
  // The wiring, one step per producer.
  void wireShelf();
  void wireAITracker();
  void wireFeed();
  void wireDisks();
  void wireFriends();
  void wirePet();
  void wireSuite();
  void wireTheater();
  void wireHiddenPages();
  void wireUpdater();
  void tellPagesOnScreen(bool expanded, AppView v);
  void startServices();

  std::vector<Subscription> sinks_;
  std::unique_ptr<PartyBridge> partyBridge_;
  WeakPtrFactory<AppRoot> weak_{this};
};

}  // namespace brim
