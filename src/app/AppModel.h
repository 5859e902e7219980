#pragma once
// The island's single state object: geometry and mode, the notice queue with
// its banner timers, the sibling app's unread counters, the drag flags, and
// the objects that produce the island's data.
//
// Sections: construction and wiring (AppModel.cpp), the notice queue
// (NoticeQueue.cpp), the size table and derived state (Island.cpp and here).
//
// Main thread only.
#include "app/AppView.h"
#include "app/VeyNotif.h"
#include "base/Geometry.h"
#include "base/MainQueue.h"
#include "base/Published.h"
#include "dashboard/ClipboardManager.h"
#include "files/DropBridge.h"
#include "files/FileShelf.h"
#include "friends/FriendBridge.h"
#include "notices/AITracker.h"
#include "notices/DiskWatcher.h"
#include "notices/NotificationFeed.h"
#include "notices/SuiteLink.h"
#include "party/CastBridge.h"
#include "party/PartyBridge.h"
#include "system/SystemData.h"
#include "system/SystemObserver.h"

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

// What the model needs of the desktop, handed in at construction.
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
  UserDefaults& defaults;
  SystemPlatform system;
  SystemSettings systemSettings;
  // The desktop's notifications and whose they are; without them the
  // notification feed reads its store.
  NotificationMonitor* notifications = nullptr;
  const AppIdentifiers* identifiers = nullptr;
};

class AppModel : public ObservableObject, public std::enable_shared_from_this<AppModel> {
 public:
  static constexpr std::size_t kListCapacity = 12;
  static constexpr double kMergeWindow = 90.0;
  static constexpr double kBannerProgram = 4.5;
  static constexpr double kBannerOther = 6.0;
  static constexpr double kBannerPoke = 4.0;
  static constexpr double kLeaving = 0.45;
  static constexpr std::size_t kPokeNameLength = 40;

  // Builds the owned objects, probes the permissions, wires every producer
  // and starts them.
  static std::shared_ptr<AppModel> create(AppPlatform platform);
  ~AppModel();

  Published<bool> expanded{this, false};
  Published<AppView> view{this, AppView::home};

 private:
  std::shared_ptr<SystemData> dataOwner_;  // the machine-state model lives as long as this one

 public:
  SystemData& data;
  SystemObserver sysObs;
  Published<double> notchW{this, 180};
  Published<double> notchH{this, 32};
  Published<double> viewHeight{this, 260};
  Published<double> screenW{this, 1440};
  Published<bool> theater{this, false};
  Published<Size> theaterSize{this, Size{1100, 640}};
  FileShelf shelf;
  Published<std::optional<std::string>> notification{this, std::nullopt};
  Published<std::vector<VeyNotif>> notifications{this, {}};
  Published<bool> showNotifBanner{this, false};
  Published<bool> bannerLeaving{this, false};
  Published<int> parlorinUnread{this, 0};
  Published<int> parlorinSeen{this, 0};
  Published<bool> dropHover{this, false};
  Published<bool> isDragging{this, false};
  AITracker aiTracker;
  NotificationFeed feed;
  DiskWatcher disks;
  SuiteLink suite;
  ClipboardManager clipboard;
  DropBridge dropBridge;
  CastBridge castBridge;
  FriendBridge& friendBridge;
  Published<bool> showPlayer{this, true};

  // Writes only when the value differs, so observers hear of real changes.
  template <class T, class V>
  void set(Published<T> AppModel::*member, V&& value) {
    (this->*member).setIfChanged(T(std::forward<V>(value)));
  }

  // The notice queue.
  void push(VeyNotif notice);
  void pushNotif(const std::string& text);
  void setParlorin(int count);
  void pokeParlorin(const std::string& from);
  void dismiss(VeyNotif notice);  // by value: callers pass entries of the list it edits
  void clearNotifications();
  void open(VeyNotif notice);

  // Derived state.
  bool hudActive() const { return *sysObs.showVolumeHUD || *sysObs.showBrightnessHUD; }
  bool playing() const { return data.music->has_value() && (*data.music)->playing; }
  bool homePlayer() const { return playing() && *showPlayer; }
  int parlorinBadge() const { return *parlorinUnread > *parlorinSeen ? *parlorinUnread : 0; }
  Size shape() const;
  bool islandVisible() const {
    return *expanded || hudActive() || playing() || parlorinBadge() > 0 || *showNotifBanner || *dropHover;
  }

  std::optional<std::string> droppedURL() const;
  void setDroppedURL(const std::optional<std::string>& url);

  PartyBridge& partyBridge();
  PartyBridge* partyBridgeIfCreated() const { return partyBridge_.get(); }

 private:
  explicit AppModel(AppPlatform platform);
  void wire();
  void raiseBanner(VeyNotif::Source source, double seconds);
  void insertAtFront(VeyNotif notice, std::vector<VeyNotif>& list);

  AppPlatform platform_;
  Subscription shelfSink_;
  std::vector<Subscription> suiteSinks_;
  std::vector<Subscription> nuveloSinks_;
  std::vector<Subscription> theaterSinks_;
  Timer bannerTimer_;
  Timer leaveTimer_;
  std::optional<VeyNotif::Source> bannerSource_;
  std::unique_ptr<PartyBridge> partyBridge_;
};

}  // namespace brim
