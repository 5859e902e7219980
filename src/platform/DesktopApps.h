#pragma once
// The desktop's installed applications, as their desktop entries name them:
// what a notice shows of the application that sent it, and what kind of
// application it says it is. Main thread only.
#include <cstddef>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _GDesktopAppInfo GDesktopAppInfo;
typedef struct _GAppInfoMonitor GAppInfoMonitor;

namespace brim {

struct DesktopApp {
  std::string id;    // the desktop id, without ".desktop" ("org.telegram.desktop")
  std::string name;  // the entry's Name, in the user's language ("Telegram")
  std::vector<std::string> categories{};  // the entry's Categories ("Network", "InstantMessaging")
  bool operator==(const DesktopApp&) const = default;
};

class DesktopApps {
 public:
  virtual ~DesktopApps() = default;
  // The installed application with this desktop id (with or without
  // ".desktop"); none when no entry has that id, or its entry has no name.
  virtual std::optional<DesktopApp> find(const std::string& desktopId) = 0;
  // The installed application an application calls itself by: the entry
  // with that desktop id, else the first whose desktop id, Name (in the
  // user's language or untranslated) or StartupWMClass is that name,
  // ignoring ASCII case, in that order. None past kMaxName bytes.
  virtual std::optional<DesktopApp> named(const std::string& name) = 0;

  static constexpr std::size_t kMaxName = 255;
};

// Through GIO's desktop application info. Matching names needs every entry
// (some 300 on a desktop: tens of ms): they are read on the work queue
// "vey.apps", at warmUp() or else at the first match (which then waits for
// them), and read there again when GIO tells that the installed applications
// changed, the entries read before serving until then.
class GioDesktopApps final : public DesktopApps {
 public:
  GioDesktopApps();
  ~GioDesktopApps() override;
  GioDesktopApps(const GioDesktopApps&) = delete;
  GioDesktopApps& operator=(const GioDesktopApps&) = delete;

  std::optional<DesktopApp> find(const std::string& desktopId) override;
  std::optional<DesktopApp> named(const std::string& name) override;
  // Starts reading every entry, so that the first match finds them read.
  void warmUp();
  // How many times every entry was read, or is being read.
  int indexBuilds() const { return indexBuilds_; }
  // The entry itself (a new reference; null when none); `id` gets the
  // desktop id without ".desktop".
  static GDesktopAppInfo* entry(const std::string& desktopId, std::string* id = nullptr);

 private:
  struct Entry;
  using Index = std::shared_ptr<const std::vector<Entry>>;
  static std::vector<Entry> readEntries();
  void startReading();
  const std::vector<Entry>& index();
  static void changed(GAppInfoMonitor*, void* self);

  Index index_;              // the entries last read; none before the first
  std::future<Index> read_;  // a reading under way
  int indexBuilds_ = 0;
  GAppInfoMonitor* monitor_ = nullptr;  // owned; held from the first reading on
  unsigned long changedHandler_ = 0;
};

// The test double: entries by desktop id (name, categories), the desktop id
// each other name an application may call itself by stands for, and the ids
// and names asked for.
class FakeDesktopApps final : public DesktopApps {
 public:
  std::map<std::string, std::string> names;
  std::map<std::string, std::vector<std::string>> categories;
  std::map<std::string, std::string> aliases;
  std::vector<std::string> asked;
  std::optional<DesktopApp> find(const std::string& desktopId) override {
    asked.push_back(desktopId);
    auto it = names.find(desktopId);
    if (it == names.end()) return std::nullopt;
    auto c = categories.find(desktopId);
    return DesktopApp{desktopId, it->second, c == categories.end() ? std::vector<std::string>{} : c->second};
  }
  std::optional<DesktopApp> named(const std::string& name) override {
    if (auto app = find(name)) return app;
    auto it = aliases.find(name);
    return it == aliases.end() ? std::nullopt : find(it->second);
  }
};

}  // namespace brim
