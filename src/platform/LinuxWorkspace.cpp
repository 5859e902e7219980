#include "platform/LinuxWorkspace.h"

#include "base/GlibHandles.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <memory>

namespace brim {
namespace {

// One display connection for the queries of the main thread.
Display* display() {
  static Display* d = XOpenDisplay(nullptr);
  return d;
}

std::optional<Window> activeWindow(Display* d) {
  Atom prop = XInternAtom(d, "_NET_ACTIVE_WINDOW", True);
  if (prop == None) return std::nullopt;
  Atom type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, DefaultRootWindow(d), prop, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                         &data) != Success)
    return std::nullopt;
  std::optional<Window> w;
  if (data && count == 1 && format == 32) w = *reinterpret_cast<Window*>(data);
  if (data) XFree(data);
  if (w && *w == None) w.reset();
  return w;
}

std::optional<std::string> stringProperty(Display* d, Window w, const char* name) {
  Atom prop = XInternAtom(d, name, True);
  if (prop == None) return std::nullopt;
  Atom type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, prop, 0, 1024, False, AnyPropertyType, &type, &format, &count, &after, &data) !=
      Success)
    return std::nullopt;
  std::optional<std::string> s;
  if (data && format == 8 && count > 0) s = std::string(reinterpret_cast<char*>(data), count);
  if (data) XFree(data);
  return s;
}

}  // namespace

std::optional<std::string> LinuxWorkspace::frontmostIdentifier() const {
  Display* d = display();
  if (!d) return std::nullopt;
  auto w = activeWindow(d);
  if (!w) return std::nullopt;
  // GTK applications name themselves; other windows are known by their class.
  if (auto id = stringProperty(d, *w, "_GTK_APPLICATION_ID")) return identifiers_.identifierFor(*id);
  XClassHint hint{};
  if (!XGetClassHint(d, *w, &hint)) return std::nullopt;
  std::optional<std::string> result;
  if (hint.res_class) result = identifiers_.identifierFor(hint.res_class);
  if (hint.res_name && result && *result == hint.res_class) {
    auto byName = identifiers_.identifierFor(hint.res_name);
    if (byName != hint.res_name) result = byName;
  }
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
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

void LinuxWorkspace::openURL(const std::string& url) {
  g_app_info_launch_default_for_uri_async(url.c_str(), nullptr, nullptr, nullptr, nullptr);
}

bool LinuxWorkspace::openApplication(const std::string& identifier) {
  const auto& listed = identifiers_.desktopIds(identifier);
  const std::vector<std::string> own{identifier};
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
  g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr,
                GSpawnFlags(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                nullptr, nullptr, nullptr, nullptr);
}

}  // namespace brim
