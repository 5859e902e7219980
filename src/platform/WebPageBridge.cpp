/*
 * Takes one web page through load, ready, failure and rest. load() and unload() reset the same
 * state, and a failure runs through pageBroke(), a timed retry() and perhaps a reachability check
 * back to load(). Messages pass the filters in receive(), then wait for a later main-queue turn
 * before handleReady() or handle() gets them. Timers and posted blocks go through weak_, so they
 * do nothing once the bridge is gone.
 */
#include "platform/WebPageBridge.h"

#include "base/MainQueue.h"
#include "base/ScriptLiteral.h"
#include "platform/Reachability.h"

#include <glib.h>

#include <algorithm>

#include <nlohmann/json.hpp>

namespace brim {

namespace {

bool loopback(const std::string& host) { return host == "127.0.0.1" || host == "::1" || host == "[::1]" || host == "localhost"; }

}  // namespace

WebPageBridge::WebPageBridge(WebViewFactory& factory, Page page)
    : view_(factory.make(page.config)),
      reachability_(factory.reachability()),
      url_(page.url.value_or("")),
      origin_(WebOrigin::of(url_)),
      restsAfter_(page.restsAfter),
      maxMessageBytes_(page.maxMessageBytes) {
  BRIM_ASSERT_MAIN();
  // The view is ours and takes these handlers with it, so `this` never outlives them.
  view_->addMessageChannel(page.channel, [this](const std::string& json) { receive(json); });
  view_->onNavigationPolicy = [this](const std::string& url, NavigationTarget target) {
    // A URL with no WebOrigin, such as about:blank, is refused below as well.
    if (target == NavigationTarget::newWindow || !origin_) return false;
    auto to = WebOrigin::of(url);
    return to && *to == *origin_;
  };
  view_->onNavigationFailed = [this](const std::string& error) {
    // A replaced load is no failure, and a failed navigation away leaves a ready page as it was.
    if (error != kNavigationCancelled && !ready_) pageBroke();
  };
  view_->onPageProcessEnded = [this] {
    // Cleared before pageEnded(), so that a run() made there keeps its command for the reloaded
    // page instead of calling into the dead one.
    ready_ = false;
    pageBroke();
    pageEnded();
  };
  // In this constructor inUse() is still the base version and answers false, so a page with
  // restsAfter_ starts its rest wait here. The timer asks the subclass's inUse() again before it
  // rests the page.
  if (!page.loadsOnDemand) load();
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
  retry_.cancel();
  ++turn_;  // a check under way no longer decides
  checking_ = false;
  loadStarted_ = true;
  if (!url_.empty()) view_->load(url_);
  considerRest(inUse());
}

void WebPageBridge::unload() {
  ready_ = false;
  retry_.cancel();
  ++turn_;
  checking_ = false;
  nextRetry_ = kFirstRetry;
  pending_ = nullptr;
  loadStarted_ = false;
  rest_.cancel();
  view_->unload();
}

void WebPageBridge::setOnScreen(bool onScreen) {
  onScreen_ = onScreen;
  considerRest(inUse());
}

void WebPageBridge::considerRest(bool inUse) {
  if (!restsAfter_ || onScreen_ || inUse || !loadStarted_) {
    rest_.cancel();
    return;
  }
  // A wait under way keeps its start, so repeated calls on an idle page do not put the rest off.
  if (rest_.active()) return;
  rest_ = MainQueue::main().after(*restsAfter_, weakly(weak_, [](WebPageBridge& b) {
    if (!b.onScreen_ && !b.inUse()) b.rest();
  }));
}

void WebPageBridge::pageBroke() {
  if (url_.empty() || retry_.active() || checking_) return;
  const Seconds delay = nextRetry_;
  // load() leaves the grown delay alone; only unload() and handleReady() set it back, so a reload
  // that fails again waits longer.
  nextRetry_ = std::min(nextRetry_ * 2, kLongestRetry);
  retry_ = MainQueue::main().after(delay, weakly(weak_, [](WebPageBridge& b) { b.retry(); }));
}

// A load that cannot reach the page's host costs the web processes far more
// than asking whether it could: while it cannot, the next wait begins.
void WebPageBridge::retry() {
  if (!reachability_) {
    load();
    return;
  }
  checking_ = true;
  reachability_->check(url_, weakly(weak_, [turn = turn_](WebPageBridge& b, bool reachable) {
    // A load, unload or ready came meanwhile, and checking_ may already belong to a newer check.
    if (b.turn_ != turn) return;
    // Must come before pageBroke(), which returns at once while checking_ is set.
    b.checking_ = false;
    if (reachable)
      b.load();
    else
      b.pageBroke();
  }));
}

bool WebPageBridge::onPageOrigin() const {
  auto shown = WebOrigin::of(view_->url());
  return origin_ && shown && *shown == *origin_;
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
  if (!onPageOrigin()) return;
  if (maxMessageBytes_ && json.size() > *maxMessageBytes_) return;
  // With exceptions off, malformed text gives a discarded value, which is_object() turns away.
  auto body = nlohmann::json::parse(json, nullptr, false);
  if (!body.is_object()) return;
  auto type = jsonString(body, "type");
  if (!type) return;
  later([this, type = std::move(*type), body = std::move(body)] {
    if (!loadStarted_) return;  // heard before the page was unloaded
    if (type == "ready") {
      handleReady();
    } else {
      handle(type, body);
    }
  });
}

void WebPageBridge::handleReady() {
  readyAgain_ = ready_;
  ready_ = true;
  retry_.cancel();
  ++turn_;
  checking_ = false;
  nextRetry_ = kFirstRetry;
  // Moved out before it runs, so a command that calls unload() or dropPending() does not destroy
  // itself midway.
  auto command = std::exchange(pending_, nullptr);
  readyRanPending_ = static_cast<bool>(command);
  if (command) command();
  pageReady();
}

std::optional<std::string> jsonString(const nlohmann::json& body, const char* key) {
  if (!body.is_object()) return std::nullopt;
  auto it = body.find(key);
  // get<std::string>() throws on another type, so a number or null counts as missing.
  if (it == body.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace brim
