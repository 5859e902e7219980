#include "party/PartyBridge.h"

namespace brim {

PartyBridge::PartyBridge(std::weak_ptr<SystemData> data, WebViewFactory& webViews, const std::string& serviceURL)
    : WebPageBridge(webViews, Page{pageURL(serviceURL, kPagePath), kChannel, WebViewConfig{}}), data_(std::move(data)) {}

void PartyBridge::pageReady() {
  if (*phase == Phase::loading) phase = Phase::idle;
}

}  // namespace brim
