#include "platform/WebPageBridge.h"

#include "base/MainQueue.h"
#include "base/ScriptLiteral.h"

#include <glib.h>

namespace brim {

namespace {

bool loopback(const std::string& host) { return host == "127.0.0.1" || host == "::1" || host == "[::1]" || host == "localhost"; }

}  // namespace

WebPageBridge::WebPageBridge(WebViewFactory& factory, Page page)
    : view_(factory.make(page.config)), url_(page.url.value_or("")) {
  BRIM_ASSERT_MAIN();
  // The view is ours and takes the handler with it, so `this` never outlives it.
  view_->addMessageChannel(page.channel, [this](const std::string& json) { receive(json); });
  load();
}

WebPageBridge::~WebPageBridge() = default;

std::string WebPageBridge::js(std::string_view s) { return jsonStringLiteral(s); }

std::optional<std::string> WebPageBridge::pageURL(const std::string& base, std::string_view path) {
  auto origin = WebOrigin::of(base);
  if (!origin || !(origin->scheme == "https" || (origin->scheme == "http" && loopback(origin->host))))
    return std::nullopt;
  std::string url = base;
  while (!url.empty() && url.back() == '/') url.pop_back();
  url += path;
  return url;
}

void WebPageBridge::load() {
  ready_ = false;
  if (!url_.empty()) view_->load(url_);
}

void WebPageBridge::run(std::function<void()> command) {
  if (ready_) {
    command();
  } else {
    pending_ = std::move(command);
  }
}

void WebPageBridge::later(std::function<void()> block) {
  MainQueue::main().post(weakly(weak_, [block = std::move(block)](WebPageBridge&) { block(); }));
}

void WebPageBridge::handle(const std::string&, const nlohmann::json&) {}

void WebPageBridge::receive(const std::string& json) {
  auto body = nlohmann::json::parse(json, nullptr, false);
  if (!body.is_object()) return;
  auto type = jsonString(body, "type");
  if (!type) return;
  later([this, type = std::move(*type), body = std::move(body)] {
    if (type == "ready") {
      handleReady();
    } else {
      handle(type, body);
    }
  });
}

void WebPageBridge::handleReady() {
  ready_ = true;
  auto command = std::exchange(pending_, nullptr);
  readyRanPending_ = static_cast<bool>(command);
  if (command) command();
  pageReady();
}

std::optional<std::string> jsonString(const nlohmann::json& body, const char* key) {
  if (!body.is_object()) return std::nullopt;
  auto it = body.find(key);
  if (it == body.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace brim
