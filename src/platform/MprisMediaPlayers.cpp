#include "platform/MediaPlayers.h"
#include "platform/DesktopApps.h"

#include "base/GlibHandles.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <algorithm>
#include <map>
#include <cmath>
#include <memory>
#include <mutex>

namespace brim {
namespace {

constexpr const char* kPrefix = "org.mpris.MediaPlayer2.";
constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
constexpr const char* kPlayer = "org.mpris.MediaPlayer2.Player";
// A player that does not answer within this time counts as absent.
constexpr int kPlayerTimeoutMs = 1000;

GObjectPtr<GDBusConnection> sessionBus() {
  // g_bus_get_sync hands out the process's shared connection, one reference each.
  return GObjectPtr<GDBusConnection>(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
}

GVariantPtr mprisCall(GDBusConnection* bus, const char* dest, const char* path, const char* iface, const char* method,
                      GVariant* params, const char* replyType) {
  GVariant* r = g_dbus_connection_call_sync(bus, dest, path, iface, method, params,
                                            replyType ? G_VARIANT_TYPE(replyType) : nullptr,
                                            G_DBUS_CALL_FLAGS_NO_AUTO_START, kPlayerTimeoutMs, nullptr, nullptr);
  return GVariantPtr(r);
}

// Microsecond counts arrive as x, t, i, u or d depending on the player.
double microsToSeconds(GVariant* v) {
  double us = 0;
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT64)) us = static_cast<double>(g_variant_get_int64(v));
  else if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT64)) us = static_cast<double>(g_variant_get_uint64(v));
  else if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT32)) us = g_variant_get_int32(v);
  else if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) us = g_variant_get_uint32(v);
  else if (g_variant_is_of_type(v, G_VARIANT_TYPE_DOUBLE)) us = g_variant_get_double(v);
  double s = us / 1e6;
  return std::isfinite(s) && s > 0 ? s : 0;
}

std::string stringOf(GVariant* v) {
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(v, G_VARIANT_TYPE_OBJECT_PATH))
    return g_variant_get_string(v, nullptr);
  return {};
}

void readMetadata(GVariant* metadata, MediaPlayerState& s) {
  GVariantIter iter;
  const char* key = nullptr;
  GVariant* value = nullptr;
  g_variant_iter_init(&iter, metadata);
  while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
    GVariantPtr own(value);
    std::string k = key;
    s.hasTrack = true;
    if (k == "xesam:title") {
      s.title = stringOf(value);
    } else if (k == "xesam:artist") {
      if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY)) {
        gsize n = 0;
        // The array is ours, the strings stay the variant's.
        std::unique_ptr<const gchar*, GFreeDeleter> names(g_variant_get_strv(value, &n));
        for (gsize i = 0; i < n; ++i) s.artists.emplace_back(names.get()[i]);
      } else if (auto one = stringOf(value); !one.empty()) {
        s.artists.push_back(one);
      }
    } else if (k == "mpris:length") {
      s.length = microsToSeconds(value);
    } else if (k == "mpris:artUrl") {
      s.artUrl = stringOf(value);
    } else if (k == "xesam:url") {
      s.url = stringOf(value);
    } else if (k == "mpris:trackid") {
      s.trackId = stringOf(value);
    }
  }
}

std::optional<MediaPlayerState> readPlayer(GDBusConnection* bus, const std::string& name) {
  auto all = mprisCall(bus, name.c_str(), kObjectPath, "org.freedesktop.DBus.Properties", "GetAll",
                       g_variant_new("(s)", kPlayer), "(a{sv})");
  if (!all) return std::nullopt;
  MediaPlayerState s;
  s.busName = name;
  GVariantPtr props(g_variant_get_child_value(all.get(), 0));
  GVariantIter iter;
  const char* key = nullptr;
  GVariant* value = nullptr;
  g_variant_iter_init(&iter, props.get());
  while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
    GVariantPtr own(value);
    std::string k = key;
    if (k == "PlaybackStatus") s.status = stringOf(value);
    else if (k == "Position") s.position = microsToSeconds(value);
    else if (k == "CanControl" && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) s.canControl = g_variant_get_boolean(value);
    else if (k == "Metadata" && g_variant_is_of_type(value, G_VARIANT_TYPE_VARDICT)) readMetadata(value, s);
  }
  return s;
}

// Whether a list of texts holds one that `wanted` accepts; false for
// anything but a list of texts.
template <class Pred>
bool anyText(GVariant* v, Pred wanted) {
  if (!v || !g_variant_is_of_type(v, G_VARIANT_TYPE_STRING_ARRAY)) return false;
  GVariantIter iter;
  const char* text = nullptr;
  g_variant_iter_init(&iter, v);
  while (g_variant_iter_next(&iter, "&s", &text))
    if (wanted(text)) return true;
  return false;
}

bool emptyOrAbsent(GVariant* v) {
  return !v || !g_variant_is_of_type(v, G_VARIANT_TYPE_STRING_ARRAY) || g_variant_n_children(v) == 0;
}

LocalAudio localAudioOf(GVariant* schemes, GVariant* mimeTypes) {
  if (anyText(schemes, [](const char* s) { return g_ascii_strcasecmp(s, "file") == 0; }) ||
      anyText(mimeTypes, [](const char* m) { return g_ascii_strncasecmp(m, "audio/", 6) == 0; }))
    return LocalAudio::says;
  // mpv leaves "file" out of its schemes: the MIME types may still say it.
  return emptyOrAbsent(schemes) && emptyOrAbsent(mimeTypes) ? LocalAudio::unsaid : LocalAudio::other;
}

// Whether a desktop entry ("firefox", with or without ".desktop") is in the
// WebBrowser category.
bool inBrowserCategory(const std::string& entry) {
  if (entry.empty() || entry.find('/') != std::string::npos) return false;
  std::string id = g_str_has_suffix(entry.c_str(), ".desktop") ? entry : entry + ".desktop";
  GObjectPtr<GDesktopAppInfo> info(g_desktop_app_info_new(id.c_str()));
  if (!info) return false;
  const char* categories = g_desktop_app_info_get_categories(info.get());
  if (!categories) return false;
  GStrvPtr list(g_strsplit(categories, ";", -1));
  for (char** c = list.get(); *c; ++c)
    if (g_strcmp0(*c, "WebBrowser") == 0) return true;
  return false;
}

const char* methodOf(MediaCommand c) {
  switch (c) {
    case MediaCommand::previous: return "Previous";
    case MediaCommand::playPause: return "PlayPause";
    case MediaCommand::next: return "Next";
    case MediaCommand::play: return "Play";
    case MediaCommand::pause: return "Pause";
  }
  return "PlayPause";
}

}  // namespace

// What the bus told of players since the last listing. The filter runs on
// GDBus's own thread, players() on any.
struct MprisMediaPlayers::Watch {
  std::mutex setup;  // one set-up at a time; never taken by the filter
  GObjectPtr<GDBusConnection> bus;  // the connection the filter and the match are on
  guint filter = 0;

  std::mutex mutex;    // the three below; the filter takes it
  bool ready = false;  // the bus tells us of players coming and going
  bool none = false;   // the last listing found no player
  bool dirty = true;   // a player came or went since that listing
  // Each player's desktop entry, asked once while the same owner holds its
  // name (it does not change under a running player).
  struct Entry {
    std::string desktopEntry;
    bool webBrowser = false;
    LocalAudio localAudio = LocalAudio::unsaid;
  };
  std::map<std::string, Entry> entries;

  // Whether players() may answer "none" without asking. Otherwise the caller
  // lists, and what the bus tells from here on counts against that listing.
  bool quiet() {
    std::lock_guard lock(mutex);
    if (ready && none && !dirty) return true;
    dirty = false;
    return false;
  }
  void listed(std::optional<bool> foundNone) {
    std::lock_guard lock(mutex);
    if (foundNone) none = *foundNone;
    else dirty = true;  // the listing failed: ask again next time
  }

  static GDBusMessage* onMessage(GDBusConnection*, GDBusMessage* m, gboolean incoming, gpointer data) {
    if (!incoming || g_dbus_message_get_message_type(m) != G_DBUS_MESSAGE_TYPE_SIGNAL) return m;
    if (g_strcmp0(g_dbus_message_get_member(m), "NameOwnerChanged") != 0 ||
        g_strcmp0(g_dbus_message_get_interface(m), "org.freedesktop.DBus") != 0 ||
        g_strcmp0(g_dbus_message_get_sender(m), "org.freedesktop.DBus") != 0)
      return m;
    GVariant* body = g_dbus_message_get_body(m);
    if (!body || !g_variant_is_of_type(body, G_VARIANT_TYPE("(sss)"))) return m;
    const char* name = nullptr;
    g_variant_get_child(body, 0, "&s", &name);
    if (!g_str_has_prefix(name, kPrefix)) return m;
    if (auto w = static_cast<std::weak_ptr<Watch>*>(data)->lock()) {
      std::lock_guard lock(w->mutex);
      w->dirty = true;
      w->entries.erase(name);
    }
    return m;
  }

  // Follows players on this connection (a new one after the bus went away).
  static void ensure(const std::shared_ptr<Watch>& w, GDBusConnection* connection) {
    std::lock_guard s(w->setup);
    if (w->bus.get() == connection) return;
    if (w->bus && w->filter) g_dbus_connection_remove_filter(w->bus.get(), w->filter);
    {
      std::lock_guard lock(w->mutex);
      w->ready = false;
      w->dirty = true;
      w->entries.clear();
    }
    w->bus = GObjectPtr<GDBusConnection>(G_DBUS_CONNECTION(g_object_ref(connection)));
    w->filter = g_dbus_connection_add_filter(connection, &Watch::onMessage, new std::weak_ptr<Watch>(w),
                                             [](gpointer p) { delete static_cast<std::weak_ptr<Watch>*>(p); });
    // The filter is in place before the match: no change told goes unseen.
    auto added = mprisCall(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "AddMatch", g_variant_new("(s)", kMatch), nullptr);
    if (!added) return;  // every call lists, as without a watch
    std::lock_guard lock(w->mutex);
    w->ready = true;
  }

  static constexpr const char* kMatch =
      "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',member='NameOwnerChanged',"
      "arg0namespace='org.mpris.MediaPlayer2'";
};

MprisMediaPlayers::MprisMediaPlayers() : watch_(std::make_shared<Watch>()) {}

MprisMediaPlayers::~MprisMediaPlayers() {
  std::lock_guard s(watch_->setup);
  if (!watch_->bus) return;
  if (watch_->filter) g_dbus_connection_remove_filter(watch_->bus.get(), watch_->filter);
  // The connection is shared with the rest of the process: take our match back.
  g_dbus_connection_call(watch_->bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "RemoveMatch", g_variant_new("(s)", Watch::kMatch), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                         nullptr, nullptr, nullptr);
}

std::vector<MediaPlayerState> MprisMediaPlayers::players() {
  std::vector<MediaPlayerState> out;
  auto bus = sessionBus();
  if (!bus) return out;
  Watch::ensure(watch_, bus.get());
  if (watch_->quiet()) return out;
  auto names = mprisCall(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "ListNames", nullptr, "(as)");
  if (!names) {
    watch_->listed(std::nullopt);
    return out;
  }
  std::vector<std::string> players;
  GVariantIter* listed = nullptr;
  const char* name = nullptr;
  g_variant_get(names.get(), "(as)", &listed);
  GVariantIterPtr iter(listed);
  while (g_variant_iter_next(iter.get(), "&s", &name))
    if (g_str_has_prefix(name, kPrefix)) players.emplace_back(name);
  std::sort(players.begin(), players.end());
  watch_->listed(players.empty());
  for (auto& p : players) {
    auto s = readPlayer(bus.get(), p);
    if (!s) continue;
    std::optional<Watch::Entry> known;
    {
      std::lock_guard lock(watch_->mutex);
      if (auto it = watch_->entries.find(p); it != watch_->entries.end()) known = it->second;
    }
    if (!known) {
      known.emplace();
      // The player's own interface: its desktop entry and what it opens.
      auto root = mprisCall(bus.get(), p.c_str(), kObjectPath, "org.freedesktop.DBus.Properties", "GetAll",
                            g_variant_new("(s)", "org.mpris.MediaPlayer2"), "(a{sv})");
      if (root) {
        GVariantPtr props(g_variant_get_child_value(root.get(), 0));
        GVariantPtr entry(g_variant_lookup_value(props.get(), "DesktopEntry", G_VARIANT_TYPE_STRING));
        if (entry) known->desktopEntry = g_variant_get_string(entry.get(), nullptr);
        GVariantPtr schemes(g_variant_lookup_value(props.get(), "SupportedUriSchemes", nullptr));
        GVariantPtr mimeTypes(g_variant_lookup_value(props.get(), "SupportedMimeTypes", nullptr));
        known->localAudio = localAudioOf(schemes.get(), mimeTypes.get());
      }
      known->webBrowser = inBrowserCategory(known->desktopEntry);
      std::lock_guard lock(watch_->mutex);
      if (watch_->ready) watch_->entries[p] = *known;
    }
    s->desktopEntry = known->desktopEntry;
    s->webBrowser = known->webBrowser;
    s->localAudio = known->localAudio;
    out.push_back(std::move(*s));
  }
  return out;
}

bool MprisMediaPlayers::send(const std::string& busName, MediaCommand command) {
  if (!g_str_has_prefix(busName.c_str(), kPrefix) || !g_dbus_is_name(busName.c_str())) return false;
  auto bus = sessionBus();
  if (!bus) return false;
  return mprisCall(bus.get(), busName.c_str(), kObjectPath, kPlayer, methodOf(command), nullptr, nullptr) != nullptr;
}

bool MprisMediaPlayers::openUri(const std::string& busName, const std::string& uri) {
  if (!g_str_has_prefix(busName.c_str(), kPrefix) || !g_dbus_is_name(busName.c_str())) return false;
  if (!g_utf8_validate(uri.c_str(), static_cast<gssize>(uri.size()), nullptr)) return false;
  auto bus = sessionBus();
  if (!bus) return false;
  return mprisCall(bus.get(), busName.c_str(), kObjectPath, kPlayer, "OpenUri", g_variant_new("(s)", uri.c_str()),
                   nullptr) != nullptr;
}

bool MprisMediaPlayers::setPosition(const std::string& busName, const std::string& trackId, double seconds) {
  if (!g_str_has_prefix(busName.c_str(), kPrefix) || !g_dbus_is_name(busName.c_str())) return false;
  if (!g_variant_is_object_path(trackId.c_str())) return false;
  // Non-finite or negative is the start; past a day is no track's length.
  double s = std::isfinite(seconds) ? std::clamp(seconds, 0.0, 86400.0 * 365) : 0;
  auto bus = sessionBus();
  if (!bus) return false;
  auto micros = static_cast<gint64>(std::llround(s * 1e6));
  return mprisCall(bus.get(), busName.c_str(), kObjectPath, kPlayer, "SetPosition",
                   g_variant_new("(ox)", trackId.c_str(), micros), nullptr) != nullptr;
}

bool MprisMediaPlayers::hasDesktopEntry(const std::string& desktopId) const {
  std::string id = desktopId + ".desktop";
  return GObjectPtr<GDesktopAppInfo>(g_desktop_app_info_new(id.c_str())) != nullptr;
}

std::optional<std::string> MprisMediaPlayers::applicationName(const std::string& desktopId) const {
  auto app = GioDesktopApps().find(desktopId);
  if (!app) return std::nullopt;
  return app->name;
}

std::optional<std::string> MprisMediaPlayers::applicationCommand(const std::string& desktopId) const {
  GObjectPtr<GDesktopAppInfo> info(GioDesktopApps::entry(desktopId));
  const char* line = info ? g_app_info_get_commandline(G_APP_INFO(info.get())) : nullptr;  // owned by info
  if (!line) return std::nullopt;
  gchar** argv = nullptr;
  if (!g_shell_parse_argv(line, nullptr, &argv, nullptr)) return std::nullopt;
  GStrvPtr owned(argv);
  std::string command;
  for (gchar** a = argv; *a; ++a) {
    GCharPtr base(g_path_get_basename(*a));
    std::string word = base.get();
    // "env NAME=value program": the program.
    if (word == "env" || (word.find('=') != std::string::npos && word[0] != '-')) continue;
    if (word == "flatpak") {
      // A flatpak's entry names its program after "--command=".
      for (gchar** b = a + 1; *b && command.empty(); ++b)
        if (g_str_has_prefix(*b, "--command=")) command = GCharPtr(g_path_get_basename(*b + 10)).get();
    } else if (word != "sh" && word != "bash" && word != "dash" && word != "snap") {
      command = word;
    }
    break;
  }
  // A name to show: short, and text.
  if (command.empty() || command.size() > 32 || !g_utf8_validate(command.c_str(), -1, nullptr)) return std::nullopt;
  return command;
}

std::optional<std::string> MprisMediaPlayers::defaultAudioPlayer() const {
  GObjectPtr<GAppInfo> app(g_app_info_get_default_for_type("audio/mpeg", FALSE));
  const char* id = app ? g_app_info_get_id(app.get()) : nullptr;  // owned by app
  if (!id || !*id) return std::nullopt;
  std::string out = id;
  if (g_str_has_suffix(id, ".desktop")) out.resize(out.size() - 8);
  return out;
}

}  // namespace brim
