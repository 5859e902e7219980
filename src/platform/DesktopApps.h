#pragma once
// The desktop's installed applications, as their desktop entries name them:
// what a notice shows of the application that sent it. Main thread only.
#include <map>
#include <optional>
#include <string>
#include <vector>

typedef struct _GDesktopAppInfo GDesktopAppInfo;

namespace brim {

struct DesktopApp {
  std::string id;    // the desktop id, without ".desktop" ("org.telegram.desktop")
  std::string name;  // the entry's Name, in the user's language ("Telegram")
  bool operator==(const DesktopApp&) const = default;
};

class DesktopApps {
 public:
  virtual ~DesktopApps() = default;
  // The installed application with this desktop id (with or without
  // ".desktop"); none when no entry has that id, or its entry has no name.
  virtual std::optional<DesktopApp> find(const std::string& desktopId) = 0;
};

// Through GIO's desktop application info.
class GioDesktopApps final : public DesktopApps {
 public:
  std::optional<DesktopApp> find(const std::string& desktopId) override;
  // The entry itself (a new reference; null when none); `id` gets the
  // desktop id without ".desktop".
  static GDesktopAppInfo* entry(const std::string& desktopId, std::string* id = nullptr);
};

// The test double: names by desktop id, and the ids asked for.
class FakeDesktopApps final : public DesktopApps {
 public:
  std::map<std::string, std::string> names;
  std::vector<std::string> asked;
  std::optional<DesktopApp> find(const std::string& desktopId) override {
    asked.push_back(desktopId);
    auto it = names.find(desktopId);
    if (it == names.end()) return std::nullopt;
    return DesktopApp{desktopId, it->second};
  }
};

}  // namespace brim
