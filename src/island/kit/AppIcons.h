#pragma once
// The icons of installed applications by application identifier
// ("com.apple.mail"), found through the identifier table's desktop ids and
// cached for the process. An identifier with no installed application is not
// cached, so a later call asks again. Main thread only.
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

  static constexpr int kPixelSize = 96;

 private:
  std::shared_ptr<AppIconLookup> lookup_;
  AppIdentifiers identifiers_;
  std::map<std::string, ui::Image> cache_;
};

}  // namespace brim
