/*
 * Looks up an application's desktop entry and renders the icon it names from the icon theme; a
 * size of zero or less, or an unknown id, gives none.
 */
#include "platform/AppIconLookup.h"
#include "platform/DesktopApps.h"

#include "base/GlibHandles.h"
#include "platform/IconThemePixels.h"

#include <gio/gdesktopappinfo.h>

namespace brim {

std::optional<IconPixels> GioAppIconLookup::icon(const std::string& desktopId, int pixelSize) {
  if (pixelSize <= 0) return std::nullopt;
  GObjectPtr<GDesktopAppInfo> info(GioDesktopApps::entry(desktopId));
  if (!info) return std::nullopt;
  GIcon* gicon = g_app_info_get_icon(G_APP_INFO(info.get()));  // owned by info
  return themeIconPixels(gicon, pixelSize, GTK_ICON_LOOKUP_FORCE_SIZE);
}

}  // namespace brim
