#include "files/DropBridge.h"

namespace brim {

DropBridge::DropBridge(WebViewFactory& webViews, const std::string& serviceURL)
    : WebPageBridge(webViews, Page{pageURL(serviceURL, kPagePath), kChannel,
                                   WebViewConfig{.mediaPlaysWithoutUserAction = true}}) {}

void DropBridge::pageReady() {
  if (phase->kind == Phase::Kind::loading) phase = Phase::of(Phase::Kind::idle);
}

}  // namespace brim
