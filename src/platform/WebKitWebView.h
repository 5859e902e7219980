#pragma once
// WebView on WebKitGTK 4.1.
//
// The engine's view, and with it any web process, is made at the first
// load: until then nativeWidget() is an empty box that the view layer
// places as usual. Views made by one factory share one web process: each
// engine view is made related to a view of the family that already runs
// a page. (Relating a view to one that never loaded would start that one's
// process at once, hence the wait for a load.) A load waits while another
// member's process is still starting, until that member's load has begun:
// a view related to a page whose process is not up yet can keep its first
// load waiting for good.
//
// Media requests: WebKitGTK does not say which frame asks, so the view works
// it out from the main frame: when every frame of the page shares the main
// frame's origin, that origin is the asker's; when any frame has another
// origin (or an opaque one), the asker is unknown (frameOrigin none). The
// check runs in a script world of its own, out of the page's reach.
//
// Main thread only; GTK must be initialised. Every signal connection and
// pending script belongs to the view: none of its callbacks runs once the
// view is destroyed.
#include "base/GlibHandles.h"
#include "base/WeakPtr.h"
#include "platform/GioReachability.h"
#include "platform/WebView.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitSettings WebKitSettings;
typedef struct _WebKitWebsitePolicies WebKitWebsitePolicies;
typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitPermissionRequest WebKitPermissionRequest;
typedef struct _WebKitJavascriptResult WebKitJavascriptResult;
typedef struct _GCancellable GCancellable;

namespace brim {

class WebKitWebView;

// The views whose pages share one web process.
class WebProcessFamily {
 public:
  // A member whose page runs (or ran), to relate a new engine view to; null
  // when there is none.
  ::WebKitWebView* running() const;
  // Whether another member's page runs in view's process.
  bool sharedWith(const WebKitWebView& view) const;
  void joined(WebKitWebView& view);
  // Whether a member's process may still be starting.
  bool starting() const;
  // view's load goes once no member's process is starting.
  void waitToLoad(WebKitWebView& view);
  // A member's process is no longer starting: the waiting loads go, one
  // after the other as each of their processes comes up.
  void started();

 private:
  std::vector<WeakPtr<WebKitWebView>> members_, waiting_;
};

class WebKitWebView final : public WebView {
 public:
  // family: where the view finds a web process to share; none: a process of its own.
  explicit WebKitWebView(const WebViewConfig& config, std::shared_ptr<WebProcessFamily> family = nullptr);
  ~WebKitWebView() override;
  WebKitWebView(const WebKitWebView&) = delete;
  WebKitWebView& operator=(const WebKitWebView&) = delete;

  void load(const std::string& url) override;
  void loadHTML(const std::string& html, const std::string& baseURL) override;
  void stopLoading() override;
  std::string url() const override;
  void unload() override;
  void evaluate(const std::string& script, ScriptCompletion completion = {}) override;
  void addMessageChannel(const std::string& name, MessageHandler handler) override;
  void removeMessageChannel(const std::string& name) override;
  void setOpacity(double opacity) override;
  void setTakesPointerInput(bool takes) override;
  void focus() override;
  void* nativeWidget() override;
  void probeFramesOrigin(FramesOriginCompletion completion) override;

  // The engine's view; null until the first load.
  ::WebKitWebView* engineView() const { return view_.get(); }

 private:
  friend class WebProcessFamily;
  struct Channel;
  static void onLoadChanged(::WebKitWebView*, int event, gpointer self);
  static gboolean onLoadFailed(::WebKitWebView*, int event, const char* uri, GError* error, gpointer self);
  static gboolean onDecidePolicy(::WebKitWebView*, GObject* decision, int type, gpointer self);
  static void onProcessTerminated(::WebKitWebView*, int reason, gpointer self);
  static gboolean onPermissionRequest(::WebKitWebView*, WebKitPermissionRequest* request, gpointer self);
  static void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer channel);
  void askOwner(WebKitPermissionRequest* request, MediaKinds kinds);
  // The engine's view, made now if it was not yet.
  ::WebKitWebView* engine();
  // Runs start now, or once the family lets a new page start.
  void loadWhenFree(std::function<void()> start);
  // The page's load began or ended: its process no longer counts as starting.
  void endStarting();

  WebViewConfig config_;
  std::shared_ptr<WebProcessFamily> family_;
  GObjectPtr<GtkWidget> box_;  // nativeWidget(): holds the engine's view once made
  GObjectPtr<::WebKitWebView> view_;
  GObjectPtr<WebKitUserContentManager> content_;
  GObjectPtr<WebKitSettings> settings_;
  GObjectPtr<WebKitWebsitePolicies> policies_;
  double opacity_ = 1;
  GObjectPtr<GCancellable> cancellable_;
  bool navigationFailed_ = false;
  // From the engine view's making until its first load begins or ends.
  bool starting_ = false;
  std::function<void()> pendingLoad_;
  std::map<std::string, std::unique_ptr<Channel>> channels_;
  std::vector<SignalConnection> connections_;
  WeakPtrFactory<WebKitWebView> weak_{this};  // last member
};

class WebKitWebViewFactory final : public WebViewFactory {
 public:
  std::unique_ptr<WebView> make(const WebViewConfig& config) override {
    return std::make_unique<WebKitWebView>(config, family_);
  }
  Reachability* reachability() override { return &reachability_; }

 private:
  GioReachability reachability_;
  std::shared_ptr<WebProcessFamily> family_ = std::make_shared<WebProcessFamily>();
};

}  // namespace brim
