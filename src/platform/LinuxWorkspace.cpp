/*
 * Answers which application is in front, opens URLs and applications, and plays sounds.
 * AppIdentifiers translates in both directions: window names become identifiers in
 * frontmostIdentifier, and identifiers become desktop ids in openApplication. Launches and sounds
 * are started without waiting for them to finish.
 */
#include "platform/LinuxWorkspace.h"

#include "base/GlibHandles.h"
#include "platform/x11/X11ActiveWindow.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <memory>

namespace brim {

std::optional<std::string> LinuxWorkspace::frontmostIdentifier() const {
  auto app = x11::activeWindowApplication();
  if (!app) return std::nullopt;
  // GTK applications name themselves; other windows are known by their class.
  if (app->gtkApplicationId) return identifiers_.identifierFor(*app->gtkApplicationId);
  if (!app->className) return std::nullopt;
  std::string result = identifiers_.identifierFor(*app->className);
  // A class name that comes back unchanged counts as unknown. The instance name is then tried, and
  // replaces the result only if it is translated to something else.
  if (app->instanceName && result == *app->className) {
    auto byName = identifiers_.identifierFor(*app->instanceName);
    if (byName != *app->instanceName) result = byName;
  }
  return result;
}

bool LinuxWorkspace::handlesScheme(const std::string& scheme) const {
  return GObjectPtr<GAppInfo>(g_app_info_get_default_for_uri_scheme(scheme.c_str())) != nullptr;
}

std::optional<std::string> LinuxWorkspace::schemeHandlerName(const std::string& scheme) const {
  GObjectPtr<GAppInfo> app(g_app_info_get_default_for_uri_scheme(scheme.c_str()));
  if (!app) return std::nullopt;
  const char* name = g_app_info_get_name(app.get());  // owned by app
  if (!name || !*name) return std::nullopt;
  return std::string(name);
}

// With no callback given, a failure to open the URL goes unreported.
void LinuxWorkspace::openURL(const std::string& url) {
  g_app_info_launch_default_for_uri_async(url.c_str(), nullptr, nullptr, nullptr, nullptr);
}

bool LinuxWorkspace::openApplication(const std::string& identifier) {
  const auto& listed = identifiers_.desktopIds(identifier);
  const std::vector<std::string> own{identifier};
  // An identifier with no listed ids is tried as a desktop id itself, so "org.example.App" looks
  // for "org.example.App.desktop". The first entry that launches ends the search.
  for (const auto& id : listed.empty() ? own : listed) {
    std::string file = id + ".desktop";
    GObjectPtr<GDesktopAppInfo> info(g_desktop_app_info_new(file.c_str()));
    if (info && g_app_info_launch(G_APP_INFO(info.get()), nullptr, nullptr, nullptr)) return true;
  }
  return false;
}

void LinuxWorkspace::playSound(const std::string& name) {
  // The desktop's sound theme has no "Ping"; its message sound plays that role.
  const char* id = name == "Ping" ? "message-new-instant" : name.c_str();
  GCharPtr player(g_find_program_in_path("canberra-gtk-play"));
  if (!player) return;
  const gchar* argv[] = {player.get(), "--id", id, nullptr};
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib reaps the player itself, so no process id has to be
  // kept.
  g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr,
                GSpawnFlags(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                nullptr, nullptr, nullptr, nullptr);
}

}  // namespace brim
