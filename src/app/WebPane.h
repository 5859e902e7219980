#pragma once
// A pane that shows the web page at a URL. Its page plays media without a
// click, is drawn without a background of its own, and gets the camera and
// microphone without asking when the request comes from the page's own
// origin. Nothing in the program builds one yet.
//
// The view layer places webView() (through its native widget). The URL is
// fixed: showing another page takes another pane.
//
// Main thread only.
#include "base/MainQueue.h"
#include "platform/WebView.h"

#include <memory>
#include <string>

namespace brim {

class WebPane {
 public:
  // How long the page may take to start answering before its load is given
  // up (WebKitGTK has no request time-out of its own).
  static constexpr Seconds kLoadTimeout{60};

  WebPane(std::string url, WebViewFactory& factory);
  WebPane(const WebPane&) = delete;
  WebPane& operator=(const WebPane&) = delete;

  const std::string& url() const { return url_; }
  WebView& webView() { return *view_; }

  // Camera and microphone requests from the page's own origin (same scheme,
  // host and port as url) are granted; anything else gets the default
  // answer, which is a refusal here (there is no system prompt to fall back on).
  static MediaDecision mediaCaptureDecision(const std::string& paneURL, const MediaPermissionRequest& request);

 private:
  void loadSettled();

  std::string url_;
  std::unique_ptr<WebView> view_;
  Timer loadTimeout_;
};

}  // namespace brim
