#include "platform/DesktopApps.h"

#include "base/GlibHandles.h"
#include "base/Text.h"
#include "base/WorkQueue.h"

#include <gio/gdesktopappinfo.h>

namespace brim {
namespace {

constexpr std::string_view kSuffix = ".desktop";

bool endsWithSuffix(std::string_view s) {
  return s.size() > kSuffix.size() && s.compare(s.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
}

// "Network;Email;" as its parts.
std::vector<std::string> categoriesOf(GDesktopAppInfo* info) {
  std::vector<std::string> out;
  const char* list = g_desktop_app_info_get_categories(info);  // owned by info
  if (!list) return out;
  std::string_view rest(list);
  while (!rest.empty()) {
    auto semi = rest.find(';');
    auto part = rest.substr(0, semi);
    if (!part.empty()) out.emplace_back(part);
    if (semi == std::string_view::npos) break;
    rest.remove_prefix(semi + 1);
  }
  return out;
}

}  // namespace

// One installed entry, with the names an application may call itself by,
// lower-cased.
struct GioDesktopApps::Entry {
  DesktopApp app;
  std::string id, name, untranslated, wmClass;
};

// Every entry GIO lists (those the user hid excepted), in the order of the
// data folders. Any thread: GIO keeps its lists under its own lock.
std::vector<GioDesktopApps::Entry> GioDesktopApps::readEntries() {
  std::vector<Entry> out;
  GList* all = g_app_info_get_all();
  for (GList* l = all; l; l = l->next) {
    auto* info = G_DESKTOP_APP_INFO(l->data);
    const char* id = g_app_info_get_id(G_APP_INFO(info));
    const char* name = g_app_info_get_name(G_APP_INFO(info));
    if (!id || !name || !*name) continue;
    std::string shortId = id;
    if (endsWithSuffix(shortId)) shortId.resize(shortId.size() - kSuffix.size());
    GCharPtr untranslated(g_desktop_app_info_get_string(info, "Name"));
    const char* wmClass = g_desktop_app_info_get_startup_wm_class(info);
    out.push_back({DesktopApp{shortId, name, categoriesOf(info)}, asciiLower(shortId), asciiLower(name),
                   untranslated ? asciiLower(untranslated.get()) : std::string(),
                   wmClass ? asciiLower(wmClass) : std::string()});
  }
  g_list_free_full(all, g_object_unref);
  return out;
}

GioDesktopApps::GioDesktopApps() = default;

GioDesktopApps::~GioDesktopApps() {
  if (!monitor_) return;
  g_signal_handler_disconnect(monitor_, changedHandler_);
  g_object_unref(monitor_);
}

GDesktopAppInfo* GioDesktopApps::entry(const std::string& desktopId, std::string* id) {
  // An id with a slash would be taken for a path.
  if (desktopId.empty() || desktopId.find('/') != std::string::npos) return nullptr;
  // Some ids end in ".desktop" themselves ("org.telegram.desktop"): the id
  // with the suffix added comes first, then the id as a file's name.
  if (auto* info = g_desktop_app_info_new((desktopId + ".desktop").c_str())) {
    if (id) *id = desktopId;
    return info;
  }
  if (!endsWithSuffix(desktopId)) return nullptr;
  auto* info = g_desktop_app_info_new(desktopId.c_str());
  if (info && id) *id = desktopId.substr(0, desktopId.size() - kSuffix.size());
  return info;
}

std::optional<DesktopApp> GioDesktopApps::find(const std::string& desktopId) {
  if (desktopId.size() > kMaxName) return std::nullopt;
  std::string id;
  GObjectPtr<GDesktopAppInfo> info(entry(desktopId, &id));
  if (!info) return std::nullopt;
  const char* name = g_app_info_get_name(G_APP_INFO(info.get()));  // owned by info
  if (!name || !*name) return std::nullopt;
  return DesktopApp{id, name, categoriesOf(info.get())};
}

std::optional<DesktopApp> GioDesktopApps::named(const std::string& name) {
  if (name.empty() || name.size() > kMaxName) return std::nullopt;
  if (auto app = find(name)) return app;
  const auto& entries = index();
  std::string wanted = asciiLower(name);
  if (endsWithSuffix(wanted)) wanted.resize(wanted.size() - kSuffix.size());
  for (auto field : {&Entry::id, &Entry::name, &Entry::untranslated, &Entry::wmClass})
    for (const Entry& e : entries)
      if (e.*field == wanted) return e.app;
  return std::nullopt;
}

void GioDesktopApps::warmUp() {
  if (!index_ && !read_.valid()) startReading();
}

void GioDesktopApps::startReading() {
  if (!monitor_) {
    // GIO tells of changes in the folders it has listed since: the monitor
    // is there before the first list is taken.
    monitor_ = g_app_info_monitor_get();
    changedHandler_ = g_signal_connect(monitor_, "changed", G_CALLBACK(&GioDesktopApps::changed), this);
  }
  ++indexBuilds_;
  auto done = std::make_shared<std::promise<Index>>();
  read_ = done->get_future();
  WorkQueue::named("vey.apps").async(
      [done] { done->set_value(std::make_shared<const std::vector<Entry>>(readEntries())); });
}

const std::vector<GioDesktopApps::Entry>& GioDesktopApps::index() {
  if (!index_ && !read_.valid()) startReading();
  // Before the first reading ends there is nothing else to match against.
  if (read_.valid() && (!index_ || read_.wait_for(std::chrono::seconds(0)) == std::future_status::ready))
    index_ = read_.get();
  return *index_;
}

// Raw `self`: the handler is disconnected in the destructor.
void GioDesktopApps::changed(GAppInfoMonitor*, void* self) {
  auto* apps = static_cast<GioDesktopApps*>(self);
  apps->startReading();
}

}  // namespace brim
