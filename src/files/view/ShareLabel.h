#pragma once
// What the share tile, the drop tab's share box and a shelf file's menu say
// of the desktop's share: the device or the way the files go. A plain value.
#include "platform/ShareService.h"

#include <string>

namespace brim {

class ShareLabel {
 public:
  explicit ShareLabel(ShareRoute route) : route_(std::move(route)) {}
  // none: no service at all.
  static ShareLabel of(const ShareService* service) { return ShareLabel(service ? service->route() : ShareRoute{}); }

  // The tile's and the box's name: "Pixel 7", "KDE Connect", "Courriel".
  std::string title() const;
  // A menu item's: "Envoyer à Pixel 7", "Envoyer par courriel".
  std::string action() const;
  // The symbol beside the name.
  const char* symbol() const;

 private:
  ShareRoute route_;
};

}  // namespace brim
