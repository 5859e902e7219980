#include "app/WebPane.h"

#include <utility>

namespace brim {

WebPane::WebPane(std::string url, WebViewFactory& factory) : url_(std::move(url)) {
  BRIM_ASSERT_MAIN();
  view_ = factory.make({.mediaPlaysWithoutUserAction = true, .transparentBackground = true, .mediaCapture = true});
  // The view is ours and takes these callbacks with it when it goes, so the
  // raw this in them never outlives the pane.
  view_->onMediaPermission = [this](const MediaPermissionRequest& request, MediaPermissionAnswer answer) {
    answer(mediaCaptureDecision(url_, request));
  };
  view_->onNavigationCommitted = [this] { loadSettled(); };
  view_->onNavigationFinished = [this] { loadSettled(); };
  view_->onNavigationFailed = [this](const std::string&) { loadSettled(); };
  // Only the pane's own load is timed; later navigations of the page are not.
  loadTimeout_ = MainQueue::main().after(kLoadTimeout, [this] { view_->stopLoading(); });
  view_->load(url_);
}

void WebPane::loadSettled() { loadTimeout_.cancel(); }

MediaDecision WebPane::mediaCaptureDecision(const std::string& paneURL, const MediaPermissionRequest& request) {
  const auto& k = request.kinds;
  if (k.display || !(k.camera || k.microphone)) return MediaDecision::deny;
  auto own = WebOrigin::of(paneURL);
  if (own && request.frameOrigin && *request.frameOrigin == *own) return MediaDecision::grant;
  return MediaDecision::deny;
}

}  // namespace brim
