#pragma once
// One island notice: what the banner shows while the island is collapsed and
// what the home tab's list shows while it is expanded. A plain value.
#include "base/MainQueue.h"
#include "base/Uuid.h"
#include "notices/DiskKind.h"
#include "platform/DesktopApps.h"

#include <cstdint>
#include <optional>
#include <string>

namespace brim {

struct VeyNotif {
  enum class Source { ai, messages, mail, parlorin, parlorinPoke, disk };

  VeyNotif(Source source, std::string title, std::string body, std::optional<WallTime> date = std::nullopt,
           std::int64_t count = 1, std::optional<DiskKind> disk = std::nullopt,
           std::optional<std::string> url = std::nullopt, bool diskGone = false)
      : id(newUUID()),
        source(source),
        title(std::move(title)),
        body(std::move(body)),
        date(date ? *date : MainQueue::main().wallNow()),
        count(count),
        disk(disk),
        url(std::move(url)),
        diskGone(diskGone) {}

  std::string id;  // fresh for every notice, never passed in
  Source source;
  std::string title;
  std::string body;
  WallTime date;
  std::int64_t count = 1;
  std::optional<DiskKind> disk;
  std::optional<std::string> url;  // what opening the notice opens; a disk's volume
  bool diskGone = false;
  // The application that sent it, as the desktop names it: a notice from
  // Telegram is a `messages` notice, but it shows and opens Telegram. None
  // when the application has no desktop entry here.
  std::optional<DesktopApp> app;

  // The body, or the title when the body is empty.
  const std::string& text() const { return body.empty() ? title : body; }
  const char* sourceName() const { return sourceName(source); }
  // What the banner names it by: its application's name, else the source's.
  std::string shownName() const { return app ? app->name : sourceName(source); }
  std::optional<std::string> bundleID() const { return bundleID(source); }

  static const char* sourceName(Source s) {
    switch (s) {
      case Source::ai: return "Brimlet";
      case Source::messages: return "Messages";
      case Source::mail: return "Mail";
      case Source::parlorin:
      case Source::parlorinPoke: return "Parlorin";
      case Source::disk: return "Disques";
    }
    return "";
  }
  static std::optional<std::string> bundleID(Source s) {
    switch (s) {
      case Source::messages: return "com.apple.MobileSMS";
      case Source::mail: return "com.apple.mail";
      case Source::parlorin:
      case Source::parlorinPoke: return "fr.dravo.Parlorin";
      default: return std::nullopt;
    }
  }

  bool operator==(const VeyNotif&) const = default;
};

}  // namespace brim
