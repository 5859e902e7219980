/*
 * Resolves an identifier to GIO's text form of an icon, trying desktop ids in table order and
 * passing over entries that give none.
 */
#include "platform/DesktopAppIcons.h"

#include <gio/gdesktopappinfo.h>

namespace brim {

std::optional<std::string> DesktopAppIcons::iconFor(const std::string& identifier) {
  for (const auto& id : identifiers_.desktopIds(identifier)) {
    GDesktopAppInfo* info = g_desktop_app_info_new((id + ".desktop").c_str());
    if (!info) continue;
    std::optional<std::string> out;
    if (GIcon* icon = g_app_info_get_icon(G_APP_INFO(info))) {
      gchar* text = g_icon_to_string(icon);
      if (text) out = text;
      g_free(text);
    }
    // The icon belongs to info, so its text is copied out before this.
    g_object_unref(info);
    if (out) return out;
  }
  return std::nullopt;
}

}  // namespace brim
