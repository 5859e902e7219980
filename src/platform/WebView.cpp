/*
 * Turns URLs into comparable origins and back into text, with GLib's URI parser doing the
 * splitting. defaultPort() both decides which schemes have an origin at all and fills in a port
 * left out.
 */
#include "platform/WebView.h"

#include "base/GlibHandles.h"
#include "base/MainQueue.h"
#include "base/Text.h"

#include <glib.h>

#include <algorithm>

namespace brim {
namespace {

int defaultPort(const std::string& scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return -1;
}

}  // namespace

std::optional<WebOrigin> WebOrigin::of(const std::string& url) {
  GUriPtr uri(g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr));
  if (!uri) return std::nullopt;
  std::optional<WebOrigin> o;
  const char* scheme = g_uri_get_scheme(uri.get());
  const char* host = g_uri_get_host(uri.get());
  if (scheme && host && *host) {
    WebOrigin w{asciiLower(scheme), asciiLower(host), g_uri_get_port(uri.get())};
    if (defaultPort(w.scheme) > 0) o = w;  // other schemes have opaque origins
  }
  return o;
}

int WebOrigin::effectivePort() const { return port >= 0 ? port : defaultPort(scheme); }

std::string WebOrigin::toString() const {
  bool v6 = host.find(':') != std::string::npos;
  std::string s = scheme + "://" + (v6 ? "[" + host + "]" : host);
  if (port >= 0 && port != defaultPort(scheme)) {
    s += ':';
    s += std::to_string(port);
  }
  return s;
}

void FakeWebView::probeFramesOrigin(FramesOriginCompletion completion) {
  auto answer = framesOrigin ? *framesOrigin : WebOrigin::of(url_);
  // The answer is fixed before posting, so a later URL change does not alter it; destroying the
  // view drops the completion.
  MainQueue::main().post([alive = std::weak_ptr<bool>(alive_), completion = std::move(completion), answer] {
    if (alive.lock()) completion(answer);
  });
}

}  // namespace brim
