// The notice queue of AppModel: merging, the list, the banner and its timers.
#include "app/AppModel.h"
#include "base/Format.h"
#include "platform/Workspace.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>

namespace brim {
namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values other than
// EOF, and bytes of UTF-8 text can be negative as plain char.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Removes white space and line breaks (Unicode) at both ends.
std::string trimmed(const std::string& s) {
  // Decodes the code point at i and stores the index after it in next. An ill-formed sequence
  // gives a negative c, so it counts as text and is kept.
  auto isSpace = [&](int32_t i, int32_t* next) {
    UChar32 c;
    U8_NEXT(s.data(), i, static_cast<int32_t>(s.size()), c);
    *next = i;
    return c >= 0 && (u_isUWhiteSpace(c) || c == 0x85);
  };
  int32_t begin = 0, n = static_cast<int32_t>(s.size()), next = 0;
  while (begin < n && isSpace(begin, &next)) begin = next;
  // end moves up to just after each character that is not a space, so inner spaces survive and
  // trailing ones fall off. For a string of white space only, end stays at begin and the result is
  // empty.
  int32_t end = begin, i = begin;
  while (i < n) {
    bool space = isSpace(i, &next);
    i = next;
    if (!space) end = i;
  }
  return s.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

double secondsBetween(WallTime later, WallTime earlier) { return std::chrono::duration<double>(later - earlier).count(); }

}  // namespace

// Newest first: past kListCapacity, the entries at the back are the ones lost.
void AppModel::insertAtFront(VeyNotif notice, std::vector<VeyNotif>& list) {
  list.insert(list.begin(), std::move(notice));
  if (list.size() > kListCapacity) list.erase(list.begin() + kListCapacity, list.end());
}

void AppModel::raiseBanner(VeyNotif::Source source, double seconds) {
  // While the permission page is up, a banner would replace it for good.
  if (*view == AppView::onboarding) return;
  view = AppView::notification;
  // Remembered so that setParlorin can take down a banner of its own source and leave the others
  // up.
  bannerSource_ = source;
  showNotifBanner = true;
  // The timer holds only a weak reference, so a pending banner does not keep the model alive.
  std::weak_ptr<AppModel> weak = weak_from_this();
  bannerTimer_ = MainQueue::main().after(Seconds(seconds), [weak] {
    if (auto m = weak.lock()) m->showNotifBanner = false;
  });
}

void AppModel::push(VeyNotif notice) {
  auto list = *notifications;
  bool merged = false;
  // Only the newest entry can absorb a notice. The merged entry takes the new text and date and
  // the old count plus one, so the window slides: a run of equal notices keeps merging as long as
  // each follows the last within kMergeWindow. Disk notices are left separate.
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

  // The notice is already in the list here; what follows decides only on the banner. There is none
  // when the notice's application is in front, compared without regard to case, or when the island
  // is open.
  if (auto bundle = notice.bundleID()) {
    auto front = platform_.workspace.frontmostIdentifier();
    if (front && lower(*front) == lower(*bundle)) return;
  }
  if (*expanded) return;
  raiseBanner(notice.source, notice.source == VeyNotif::Source::ai ? kBannerProgram : kBannerOther);
}

void AppModel::pushNotif(const std::string& text) { push(VeyNotif(VeyNotif::Source::ai, "Assistant IA", text)); }

// Keeps a single notice for the unread count. Going from 2 to 5 replaces it with a fresh one
// through push, which may raise a banner; from 5 to 3 rewrites its text in place, with its title
// and date kept; at 0 it is removed.
void AppModel::setParlorin(int count) {
  if (count == *parlorinUnread) return;
  int previous = *parlorinUnread;
  parlorinUnread = count;
  // With 5 seen and the count down to 3, seen drops to 3 as well; left at 5, the next two messages
  // would not exceed it.
  if (count < *parlorinSeen) parlorinSeen = count;
  std::string text = count == 1 ? "1 nouveau message" : std::to_string(count) + " nouveaux messages";
  auto isParlorin = [](const VeyNotif& n) { return n.source == VeyNotif::Source::parlorin; };

  if (count < 1) {
    auto list = *notifications;
    if (std::erase_if(list, isParlorin)) notifications = std::move(list);
    if (*showNotifBanner && bannerSource_ == VeyNotif::Source::parlorin) showNotifBanner = false;
  } else if (count > previous) {
    auto list = *notifications;
    // The old notice goes first, so push finds none of this source to merge with.
    if (std::erase_if(list, isParlorin)) notifications = std::move(list);
    push(VeyNotif(VeyNotif::Source::parlorin, "Parlorin", text));
  } else {
    auto list = *notifications;
    auto it = std::find_if(list.begin(), list.end(), isParlorin);
    if (it == list.end()) return;
    *it = VeyNotif(VeyNotif::Source::parlorin, it->title, text, it->date);
    notifications = std::move(list);
  }
}

// Does not go through push, so a poke replaces the earlier one instead of merging, and shows its
// banner even when its application is in front.
void AppModel::pokeParlorin(const std::string& from) {
  // Trimmed before the cut, so leading white space does not use up the length.
  std::string name = prefixGraphemes(trimmed(from), kPokeNameLength);
  platform_.workspace.playSound("Ping");
  VeyNotif notice(VeyNotif::Source::parlorinPoke, "Poke", (name.empty() ? "Quelqu'un" : name) + " te poke 👋");
  auto list = *notifications;
  std::erase_if(list, [](const VeyNotif& n) { return n.source == VeyNotif::Source::parlorinPoke; });
  insertAtFront(notice, list);
  notifications = std::move(list);
  notification = notice.text();
  if (!*expanded) raiseBanner(notice.source, kBannerPoke);
}

void AppModel::dismiss(VeyNotif notice) {
  // Tested before the erase, while the front entry is still in place: the banner comes down only
  // when the newest notice is dismissed.
  if (!notifications->empty() && notifications->front().id == notice.id && *showNotifBanner) showNotifBanner = false;
  auto list = *notifications;
  std::erase_if(list, [&](const VeyNotif& n) { return n.id == notice.id; });
  notifications = std::move(list);
  // Dismissing the notice counts as having seen all the unread messages.
  if (notice.source == VeyNotif::Source::parlorin) parlorinSeen = *parlorinUnread;
}

void AppModel::clearNotifications() {
  showNotifBanner = false;
  bannerTimer_.cancel();
  notifications = std::vector<VeyNotif>{};
  parlorinSeen = *parlorinUnread;
}

// A URL takes precedence over the application. The banner stays up when the application does not
// open or the notice has neither, and the notice stays in the list in each case.
void AppModel::open(VeyNotif notice) {
  if (notice.url) {
    platform_.workspace.openURL(*notice.url);
    showNotifBanner = false;
  } else if (auto bundle = notice.bundleID(); bundle && platform_.workspace.openApplication(*bundle)) {
    showNotifBanner = false;
  }
}

}  // namespace brim
