#pragma once
// A native owner of one web page that the user never sees (the drop, cast and
// party pages): it owns the page's web view, loads the page, calls one script
// object of the page, and hears the page on one script-message channel.
//
// The page loads when the bridge is made, or, for a page made to load on
// demand, at the bridge's first start(): until then no web process holds it.
//
// A call into the page waits for the page's "ready": one command is kept
// meanwhile, the latest one given. Messages are objects with a string
// "type"; each is handled on a later turn of the main queue, in arrival
// order. "ready" is handled here; the bridge hears every other type through
// handle().
//
// The page is trusted on its own origin only: navigations of its frames to
// another origin and every new window are refused, and messages that come
// while the view shows another origin are ignored. A page that fails to load,
// or whose process ends, loads again after 5 s, then 10, 20, 40 and 60 s at
// most, until it says "ready"; the kept command waits meanwhile. When the
// web view factory can tell, each wait ends by asking whether the page's
// host can be reached; while it surely cannot, the page is not loaded and
// the next wait begins.
//
// A page made to rest (Page.restsAfter) ends, with its process when no
// other page shares it, once its tab has been off screen that long with
// nothing under way in it (inUse()); the next start loads it again. A page
// that rests holds nothing the user sees.
//
// Main thread only.
#include "base/MainQueue.h"
#include "base/WeakPtr.h"
#include "platform/WebView.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace brim {

class WebPageBridge {
 public:
  virtual ~WebPageBridge();
  WebPageBridge(const WebPageBridge&) = delete;
  WebPageBridge& operator=(const WebPageBridge&) = delete;

  // The page's web view, made with the bridge and never replaced.
  WebView& webView() const { return *view_; }

  // s as a script string literal (JSON, "/" written "\/").
  static std::string js(std::string_view s);

  // A page of a web service: base + path, when base is an https origin (or
  // http on the loopback, for local services); none otherwise.
  static std::optional<std::string> pageURL(const std::string& base, std::string_view path);

  // The page URL; empty when the configured service gave none (nothing loads).
  const std::string& url() const { return url_; }

  // Whether the page's tab is on screen (the island expanded on it).
  void setOnScreen(bool onScreen);

  static constexpr Seconds kFirstRetry{5};
  static constexpr Seconds kLongestRetry{60};

 protected:
  struct Page {
    std::optional<std::string> url;
    std::string channel;
    WebViewConfig config;
    // A message longer than this (its JSON text, in bytes) is dropped unread; none: any length.
    std::optional<std::size_t> maxMessageBytes = std::nullopt;
    // The page waits for start() instead of loading with the bridge.
    bool loadsOnDemand = false;
    // How long after its tab left the screen the idle page ends; none: it runs on.
    std::optional<Seconds> restsAfter;
  };
  WebPageBridge(WebViewFactory& factory, Page page);

  // Loads, or loads again, the page; the page is not ready until it says so.
  void load();
  // Drops the page and ends its process; the kept command goes too. As if
  // never started: the next start loads again.
  void unload();
  // Whether the page has been asked to load since it was made or unloaded.
  bool loadStarted() const { return loadStarted_; }
  // Runs command now when the page is ready, else keeps it (dropping the one kept before).
  void run(std::function<void()> command);
  // Forgets the kept command.
  void dropPending() { pending_ = nullptr; }
  bool ready() const { return ready_; }
  // Whether the last "ready" ran a kept command (read it in pageReady()).
  bool readyRanPending() const { return readyRanPending_; }
  // Whether the last "ready" came from a page that had said so already, with
  // no load of ours between: it loaded itself again, or says ready twice
  // (read it in pageReady()).
  bool readyAgain() const { return readyAgain_; }
  // Runs block on a later turn of the main queue, unless the bridge is gone by then.
  void later(std::function<void()> block);

  // Whether the view shows the page's own origin.
  bool onPageOrigin() const;
  // The page's origin; none when no page URL was configured.
  const std::optional<WebOrigin>& pageOrigin() const { return origin_; }

  // Starts or cancels the wait before the page rests, with inUse the page's
  // state as it is now (an observer of the owner's state passes the new value).
  void considerRest(bool inUse);
  // Whether something under way in the page keeps it running off screen.
  virtual bool inUse() const { return false; }
  // The wait is over: the page ends (unload()).
  virtual void rest() { unload(); }

  // A message of a type other than "ready", on the main queue.
  virtual void handle(const std::string& type, const nlohmann::json& body);
  // The page has just reported ready (after the pending command ran).
  virtual void pageReady() {}
  // The process that ran the page ended; the page will load again.
  virtual void pageEnded() {}

 private:
  void receive(const std::string& json);
  void handleReady();
  void pageBroke();
  void retry();

  std::unique_ptr<WebView> view_;
  Reachability* reachability_;  // the factory's, which outlives its views' bridges; may be null
  std::string url_;
  std::optional<WebOrigin> origin_;
  bool ready_ = false;
  bool loadStarted_ = false;
  bool readyRanPending_ = false;
  bool readyAgain_ = false;
  std::function<void()> pending_;
  Seconds nextRetry_ = kFirstRetry;
  Timer retry_;
  std::uint64_t turn_ = 0;  // moves on at each load and ready: a check from before decides nothing
  bool checking_ = false;  // a retry is asking whether the host can be reached
  std::optional<Seconds> restsAfter_;
  std::optional<std::size_t> maxMessageBytes_;
  bool onScreen_ = false;
  Timer rest_;
  WeakPtrFactory<WebPageBridge> weak_{this};  // last member: posted blocks hold it
};

// The string at body[key], or none when missing or not a string.
std::optional<std::string> jsonString(const nlohmann::json& body, const char* key);

}  // namespace brim
