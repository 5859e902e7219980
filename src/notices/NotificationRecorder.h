#pragma once
// Keeps the notification store that NotificationFeed reads: Linux has no
// daemon that records the desktop's notifications, so this records those of
// the messaging and mail applications (as the application-identifier table
// maps them, or their desktop entries say) into a SQLite store of the same shape: tables `app`
// (app_id, identifier) and `record` (rec_id, app_id, data), the data a binary
// property list {"req": {"titl": summary, "body": body}}.
//
// The store and its schema exist once the recorder is constructed, so the
// feed finds a readable store from its first connect. Each write keeps the
// newest 1,000 records and drops those delivered more than 7 days ago.
//
// Threads: construction and the monitor's handler on the main thread; the
// writes on the serial queue "vey.notifs.recorder".
#include "platform/AppIdentifiers.h"
#include "platform/DesktopApps.h"
#include "platform/NotificationMonitor.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace brim {

class NotificationRecorder {
 public:
  static constexpr std::size_t kKeptRecords = 1000;
  static constexpr std::chrono::seconds kKeptAge{7 * 24 * 3600};

  // `apps` (when given) finds the entries whose Categories make an
  // application a messaging or mail one.
  NotificationRecorder(NotificationMonitor& monitor, const AppIdentifiers& identifiers, std::string folder,
                       DesktopApps* apps = nullptr);
  ~NotificationRecorder();
  NotificationRecorder(const NotificationRecorder&) = delete;
  NotificationRecorder& operator=(const NotificationRecorder&) = delete;

  // False when the store could not be created or opened.
  bool ready() const;
  // The identifier a notification stands for, none when it is not kept.
  std::optional<std::string> keptIdentifier(const DesktopNotification& n) const;
  // The record's data for a notification.
  static std::string recordData(const DesktopNotification& n);

 private:
  struct Writer;
  void record(const DesktopNotification& n);

  const AppIdentifiers& identifiers_;
  DesktopApps* apps_;
  std::shared_ptr<Writer> writer_;
  Subscription sub_;
};

}  // namespace brim
