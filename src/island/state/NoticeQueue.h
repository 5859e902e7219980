#pragma once
// The island's notices: the list (newest first, at most twelve), repeats
// merged into the first entry, the collapsed banner with its timers, and the
// sibling app's unread count and pokes. The producers' callbacks reach it
// through the composition root.
//
// It writes the island's banner flags, view and unread counters; it reads
// whether the island is expanded and the focused application.
//
// Main thread only.
#include "base/MainQueue.h"
#include "base/Published.h"
#include "notices/VeyNotif.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace brim {

class IslandState;
class Workspace;

class NoticeQueue : public ObservableObject {
 public:
  static constexpr std::size_t kListCapacity = 12;
  static constexpr double kMergeWindow = 90.0;
  static constexpr double kBannerProgram = 4.5;
  static constexpr double kBannerOther = 6.0;
  static constexpr double kBannerPoke = 4.0;
  static constexpr double kLeaving = 0.45;
  static constexpr std::size_t kPokeNameLength = 40;

  // Both must outlive the queue.
  NoticeQueue(IslandState& island, Workspace& workspace);
  ~NoticeQueue();
  NoticeQueue(const NoticeQueue&) = delete;
  NoticeQueue& operator=(const NoticeQueue&) = delete;

  // The text of the last notice filed.
  Published<std::optional<std::string>> notification{this, std::nullopt};
  Published<std::vector<VeyNotif>> notifications{this, {}};

  void push(VeyNotif notice);
  // A program notice titled "Assistant IA".
  void pushNotif(const std::string& text);
  void setParlorin(int count);
  void pokeParlorin(const std::string& from);
  void dismiss(VeyNotif notice);  // by value: callers pass entries of the list it edits
  void clearNotifications();
  void open(VeyNotif notice);
  // A volume went away: its notices go, nothing else changes.
  void removeVolume(const std::string& volumeURL);

 private:
  void raiseBanner(VeyNotif::Source source, double seconds);
  void bannerFlagChanged(bool previous);

  IslandState& island_;
  Workspace& workspace_;
  // Timers die with the queue, so their callbacks may use `this`.
  Timer bannerTimer_;
  Timer leaveTimer_;
  std::optional<VeyNotif::Source> bannerSource_;
};

}  // namespace brim
