#include "platform/DesktopApps.h"

#include "base/GlibHandles.h"

#include <gio/gdesktopappinfo.h>

namespace brim {

GDesktopAppInfo* GioDesktopApps::entry(const std::string& desktopId, std::string* id) {
  // An id with a slash would be taken for a path.
  if (desktopId.empty() || desktopId.find('/') != std::string::npos) return nullptr;
  // Some ids end in ".desktop" themselves ("org.telegram.desktop"): the id
  // with the suffix added comes first, then the id as a file's name.
  if (auto* info = g_desktop_app_info_new((desktopId + ".desktop").c_str())) {
    if (id) *id = desktopId;
    return info;
  }
  constexpr std::string_view suffix = ".desktop";
  if (desktopId.size() <= suffix.size() || desktopId.compare(desktopId.size() - suffix.size(), suffix.size(), suffix) != 0)
    return nullptr;
  auto* info = g_desktop_app_info_new(desktopId.c_str());
  if (info && id) *id = desktopId.substr(0, desktopId.size() - suffix.size());
  return info;
}

std::optional<DesktopApp> GioDesktopApps::find(const std::string& desktopId) {
  std::string id;
  GObjectPtr<GDesktopAppInfo> info(entry(desktopId, &id));
  if (!info) return std::nullopt;
  const char* name = g_app_info_get_name(G_APP_INFO(info.get()));  // owned by info
  if (!name || !*name) return std::nullopt;
  return DesktopApp{id, name};
}

}  // namespace brim
