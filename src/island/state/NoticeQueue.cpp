/*
 * Files notices into a published list and drives the collapsed banner from them. An edit works on
 * a copy of the list and assigns it back, so observers never see it half changed. The banner flag
 * is the hub: whoever lowers it, the hook set on it in the constructor starts the exit and its
 * timer. The unread counters follow the same events, so that dismissing or clearing also settles
 * the badge.
 */
#include "island/state/NoticeQueue.h"

#include "base/Format.h"
#include "base/Text.h"
#include "island/state/IslandState.h"
#include "platform/Workspace.h"

#include <algorithm>

namespace brim {
namespace {

double secondsBetween(WallTime later, WallTime earlier) { return std::chrono::duration<double>(later - earlier).count(); }

void insertAtFront(VeyNotif notice, std::vector<VeyNotif>& list) {
  list.insert(list.begin(), std::move(notice));
  if (list.size() > NoticeQueue::kListCapacity) list.erase(list.begin() + NoticeQueue::kListCapacity, list.end());
}

}  // namespace

NoticeQueue::NoticeQueue(IslandState& island, Workspace& workspace) : island_(island), workspace_(workspace) {
  island_.showNotifBanner.setDidSet([this](const bool& previous) { bannerFlagChanged(previous); });
}

// The island outlives the queue, so the hook, which captures this, has to go first.
NoticeQueue::~NoticeQueue() { island_.showNotifBanner.setDidSet(nullptr); }

// Lowering the banner starts its 0.45 s exit; raising it again ends the exit.
void NoticeQueue::bannerFlagChanged(bool previous) {
  // A write of the same value is no change: lowering a banner already on its way out must not
  // start the exit again.
  if (*island_.showNotifBanner == previous) return;
  leaveTimer_.cancel();
  if (*island_.showNotifBanner) {
    island_.bannerLeaving = false;
  } else {
    island_.bannerLeaving = true;
    leaveTimer_ = MainQueue::main().after(Seconds(kLeaving), [this] { island_.bannerLeaving = false; });
  }
}

void NoticeQueue::raiseBanner(VeyNotif::Source source, double seconds) {
  // While the permission page is up, a banner would replace it for good.
  if (*island_.view == AppView::onboarding) return;
  // The view goes with the flag, since the size table counts the banner only in the notification
  // view.
  island_.view = AppView::notification;
  bannerSource_ = source;
  island_.showNotifBanner = true;
  bannerTimer_ = MainQueue::main().after(Seconds(seconds), [this] { island_.showNotifBanner = false; });
}

void NoticeQueue::push(VeyNotif notice) {
  auto list = *notifications;
  bool merged = false;
  // Only the newest entry can take a repeat, and disk notices are filed one by one. The merged
  // entry carries the new notice's date, so the window slides: equal notices at 0, 80 and 160 s
  // stay one entry, its count raised twice.
  if (notice.source != VeyNotif::Source::disk && !list.empty()) {
    const auto& first = list.front();
    if (first.source == notice.source && first.title == notice.title &&
        secondsBetween(notice.date, first.date) < kMergeWindow) {
      notice.count = first.count + 1;
      list.front() = notice;
      merged = true;
    }
  }
  if (!merged) insertAtFront(notice, list);
  notifications = std::move(list);
  notification = notice.text();

  // A notice of the application in front is filed all the same; it only raises no banner.
  if (auto bundle = notice.bundleID()) {
    auto front = workspace_.frontmostIdentifier();
    if (front && equalsIgnoringAsciiCase(*front, *bundle)) return;
  }
  if (*island_.expanded) return;
  raiseBanner(notice.source, notice.source == VeyNotif::Source::ai ? kBannerProgram : kBannerOther);
}

void NoticeQueue::pushNotif(const std::string& text) { push(VeyNotif(VeyNotif::Source::ai, "Assistant IA", text)); }

void NoticeQueue::setParlorin(int count) {
  if (count == *island_.parlorinUnread) return;
  int previous = *island_.parlorinUnread;
  island_.parlorinUnread = count;
  // Seen never stays above unread: with 5 seen, a fall to 2 lowers seen to 2, so a later rise to 3
  // shows the badge again.
  if (count < *island_.parlorinSeen) island_.parlorinSeen = count;
  std::string text = count == 1 ? "1 nouveau message" : std::to_string(count) + " nouveaux messages";
  auto isParlorin = [](const VeyNotif& n) { return n.source == VeyNotif::Source::parlorin; };

  if (count < 1) {
    auto list = *notifications;
    if (std::erase_if(list, isParlorin)) notifications = std::move(list);
    // The banner may belong to another source by now; then it stays.
    if (*island_.showNotifBanner && bannerSource_ == VeyNotif::Source::parlorin) island_.showNotifBanner = false;
  } else if (count > previous) {
    auto list = *notifications;
    // The old entry goes before the push, which then finds no entry to merge with and files the
    // new total at the front.
    if (std::erase_if(list, isParlorin)) notifications = std::move(list);
    push(VeyNotif(VeyNotif::Source::parlorin, "Parlorin", text));
  } else {
    // A falling count rewrites the entry where it stands, with its old date and no banner. If it
    // was dismissed before, nothing is filed.
    auto list = *notifications;
    auto it = std::find_if(list.begin(), list.end(), isParlorin);
    if (it == list.end()) return;
    *it = VeyNotif(VeyNotif::Source::parlorin, it->title, text, it->date);
    notifications = std::move(list);
  }
}

void NoticeQueue::pokeParlorin(const std::string& from) {
  std::string name = prefixGraphemes(trimUnicodeWhitespace(from), kPokeNameLength);
  workspace_.playSound("Ping");
  VeyNotif notice(VeyNotif::Source::parlorinPoke, "Poke", (name.empty() ? "Quelqu'un" : name) + " te poke 👋");
  auto list = *notifications;
  std::erase_if(list, [](const VeyNotif& n) { return n.source == VeyNotif::Source::parlorinPoke; });
  // A poke does not go through push: it replaces the previous poke instead of merging, and it
  // raises its banner even when the sibling app is in front.
  insertAtFront(notice, list);
  notifications = std::move(list);
  notification = notice.text();
  if (!*island_.expanded) raiseBanner(notice.source, kBannerPoke);
}

void NoticeQueue::dismiss(VeyNotif notice) {
  // Checked before the list is edited, while the front entry can still be the dismissed one.
  // Dismissing an older entry leaves the banner up.
  if (!notifications->empty() && notifications->front().id == notice.id && *island_.showNotifBanner) island_.showNotifBanner = false;
  auto list = *notifications;
  std::erase_if(list, [&](const VeyNotif& n) { return n.id == notice.id; });
  notifications = std::move(list);
  if (notice.source == VeyNotif::Source::parlorin) island_.parlorinSeen = *island_.parlorinUnread;
}

void NoticeQueue::clearNotifications() {
  island_.showNotifBanner = false;
  bannerTimer_.cancel();
  notifications = std::vector<VeyNotif>{};
  island_.parlorinSeen = *island_.parlorinUnread;
}

void NoticeQueue::removeVolume(const std::string& volumeURL) {
  auto list = *notifications;
  auto removed = std::erase_if(list, [&](const VeyNotif& n) { return n.url && *n.url == volumeURL; });
  if (removed) notifications = std::move(list);
}

void NoticeQueue::open(VeyNotif notice) {
  if (notice.url) {
    workspace_.openURL(*notice.url);
    island_.showNotifBanner = false;
  } else if (notice.app && workspace_.openApplication(notice.app->id)) {
    island_.showNotifBanner = false;
  } else if (auto bundle = notice.bundleID(); bundle && workspace_.openApplication(*bundle)) {
    island_.showNotifBanner = false;
  }
}

}  // namespace brim
