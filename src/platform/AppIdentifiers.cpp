/*
 * Maps notice identifiers to desktop ids and back through one table, made of built-in entries that
 * settings may override. fromSettings() copies the defaults before applying overrides;
 * desktopIds() is a direct lookup, while identifierFor() searches the lists in reverse using
 * normalised names.
 */
#include "platform/AppIdentifiers.h"

#include "base/Text.h"
#include "base/UserDefaults.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace brim {
namespace {

std::string lowerNoSuffix(std::string_view name) {
  std::string s = asciiLower(name);
  const std::string suffix = ".desktop";
  // Lower-casing comes first, so a suffix in capitals is removed too. The strict size test keeps a
  // name that is nothing but the suffix from becoming empty.
  if (s.size() > suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0)
    s.resize(s.size() - suffix.size());
  return s;
}

}  // namespace

const AppIdentifiers::Table& AppIdentifiers::defaults() {
  static const Table t = {
      {"com.apple.MobileSMS",
       {"org.gnome.Chatty", "sm.puri.Chatty", "signal-desktop", "org.signal.Signal", "org.telegram.desktop",
        "telegramdesktop", "im.riot.Riot", "element-desktop", "org.kde.kdeconnect.sms"}},
      {"com.apple.mail",
       {"org.gnome.Evolution", "thunderbird", "org.mozilla.Thunderbird", "net.thunderbird.Thunderbird",
        "org.gnome.Geary", "geary", "org.kde.kmail2", "claws-mail", "mailspring"}},
      {"fr.dravo.Parlorin", {"fr.dravo.Parlorin"}},
  };
  return t;
}

AppIdentifiers::AppIdentifiers() : table_(defaults()) {}

AppIdentifiers AppIdentifiers::fromSettings(const UserDefaults& settings) {
  Table table = defaults();
  if (auto dict = settings.dictionary(kSettingsKey)) {
    for (const auto& [identifier, ids] : dict->items()) {
      if (!ids.is_array()) continue;
      std::vector<std::string> list;
      for (const auto& id : ids)
        if (id.is_string()) list.push_back(id.get<std::string>());
      // Replaces the whole list, without merging: an empty array leaves the identifier with no
      // applications, whereas a value that is not an array was skipped above and keeps the
      // default.
      table[identifier] = std::move(list);
    }
  }
  return AppIdentifiers(std::move(table));
}

const std::vector<std::string>& AppIdentifiers::desktopIds(const std::string& identifier) const {
  static const std::vector<std::string> none;
  auto it = table_.find(identifier);
  return it == table_.end() ? none : it->second;
}

// An id listed twice resolves to the identifier that sorts first, as the map is ordered. An
// unlisted id comes back with its case and suffix untouched.
std::string AppIdentifiers::identifierFor(const std::string& desktopId) const {
  std::string wanted = lowerNoSuffix(desktopId);
  for (const auto& [identifier, ids] : table_)
    for (const auto& id : ids)
      if (lowerNoSuffix(id) == wanted) return identifier;
  return desktopId;
}

}  // namespace brim
