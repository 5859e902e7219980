#pragma once
// Which desktop applications stand for the application identifiers that
// notices carry ("com.apple.MobileSMS" for the messaging apps, "com.apple.mail"
// for the mail clients, "fr.dravo.Parlorin" for the sibling app). The
// frontmost-application test, opening a notice's application and the icons
// all go through this one table.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brim {

class AppIdentifiers {
 public:
  using Table = std::map<std::string, std::vector<std::string>>;  // identifier → desktop ids

  AppIdentifiers();  // the built-in defaults
  explicit AppIdentifiers(Table table) : table_(std::move(table)) {}

  static const Table& defaults();
  // The defaults, with the entries of the setting "vey.appIdentifiers" (a
  // dictionary of identifier → list of desktop ids) in their place.
  static AppIdentifiers fromSettings(const class UserDefaults& settings);
  static constexpr const char* kSettingsKey = "vey.appIdentifiers";

  // Desktop ids (e.g. "org.gnome.Evolution", without ".desktop") for an identifier.
  const std::vector<std::string>& desktopIds(const std::string& identifier) const;
  // The identifier a desktop application stands for: a listed desktop id
  // (case-insensitive, with or without ".desktop"), else the desktop id itself.
  std::string identifierFor(const std::string& desktopId) const;
  const Table& table() const { return table_; }

 private:
  Table table_;
};

}  // namespace brim
