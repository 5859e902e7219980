#include "platform/AppIconLookup.h"

#include "base/GlibHandles.h"
#include "platform/IconThemePixels.h"

#include <gio/gdesktopappinfo.h>

namespace brim {

std::optional<IconPixels> GioAppIconLookup::icon(const std::string& desktopId, int pixelSize) {
  if (desktopId.empty() || pixelSize <= 0) return std::nullopt;
  std::string file = desktopId;
  if (file.size() < 8 || file.compare(file.size() - 8, 8, ".desktop") != 0) file += ".desktop";
  GObjectPtr<GDesktopAppInfo> info(g_desktop_app_info_new(file.c_str()));
  if (!info) return std::nullopt;
  GIcon* gicon = g_app_info_get_icon(G_APP_INFO(info.get()));  // owned by info
  return themeIconPixels(gicon, pixelSize, GTK_ICON_LOOKUP_FORCE_SIZE);
}

}  // namespace brim
