#pragma once
// The icons of installed applications by application identifier
// ("com.apple.mail"), found through the identifier table's desktop ids, or
// by the desktop id of one application ("org.telegram.desktop"); cached for
// the process. A miss is not cached, so a later call asks again. Main thread
// only.
#include "platform/AppIconLookup.h"
#include "platform/AppIdentifiers.h"
#include "ui/Image.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace brim {

class AppIcons {
 public:
  // Where icons come from; empties the cache. Without it no icon is found.
  void configure(std::shared_ptr<AppIconLookup> lookup, AppIdentifiers identifiers);
  std::optional<ui::Image> icon(const std::string& bundleID);
  std::optional<ui::Image> appIcon(const std::string& desktopId);

  static constexpr int kPixelSize = 96;

 private:
  std::shared_ptr<AppIconLookup> lookup_;
  AppIdentifiers identifiers_;
  std::map<std::string, ui::Image> cache_;     // by identifier
  std::map<std::string, ui::Image> appCache_;  // by desktop id
};

}  // namespace brim
