#include "platform/WebKitWebView.h"

#include "base/GlibHandles.h"
#include "base/MainQueue.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace brim {
namespace {

// The C type; inside this namespace the plain name is our class.
::WebKitWebView* asWebView(gpointer p) { return G_TYPE_CHECK_INSTANCE_CAST(p, WEBKIT_TYPE_WEB_VIEW, ::WebKitWebView); }

// The world in which the view asks the page about its frames. Page scripts
// live in another world and cannot change what this one sees.
constexpr const char* kProbeWorld = "brimlet-frames";

// The main frame's origin when every frame, however deep, shares it; null
// otherwise. A frame of another origin throws on access. The documents'
// origins count, not their URLs' (a srcdoc or blank frame takes its parent's).
constexpr const char* kFramesProbe = R"JS((() => {
  const same = (w) => {
    for (let i = 0; i < w.frames.length; i++) {
      const f = w.frames[i];
      try {
        if (f.origin !== window.origin) return false;
      } catch (e) {
        return false;
      }
      if (!same(f)) return false;
    }
    return true;
  };
  try {
    return same(window) ? window.origin : null;
  } catch (e) {
    return null;
  }
})())JS";

std::string jsonOf(JSCValue* v) {
  if (!v) return "null";
  GCharPtr json(jsc_value_to_json(v, 0));
  return json ? json.get() : "null";
}

ScriptResult resultOf(GObject* source, GAsyncResult* res) {
  GError* error = nullptr;
  GObjectPtr<JSCValue> value(webkit_web_view_evaluate_javascript_finish(asWebView(source), res, &error));
  GErrorPtr failure(error);
  ScriptResult r;
  if (value) {
    r.ok = true;
    r.json = jsonOf(value.get());
  } else {
    r.error = failure && failure->message ? failure->message : "script failed";
  }
  return r;
}


struct PendingScript {
  WeakPtr<WebKitWebView> view;
  WebView::ScriptCompletion completion;
};

void scriptDone(GObject* source, GAsyncResult* res, gpointer data) {
  std::unique_ptr<PendingScript> p(static_cast<PendingScript*>(data));
  ScriptResult r = resultOf(source, res);  // always finished, to free the result
  if (!p->view || !p->completion) return;
  p->completion(r);
}

}  // namespace

struct WebKitWebView::Channel {
  MessageHandler handler;
  SignalConnection connection;
};

::WebKitWebView* WebProcessFamily::running() const {
  for (const auto& m : members_)
    if (m && m->view_) return m->view_.get();
  return nullptr;
}

bool WebProcessFamily::sharedWith(const WebKitWebView& view) const {
  for (const auto& m : members_)
    if (m && m.get() != &view && m->view_) return true;
  return false;
}

void WebProcessFamily::joined(WebKitWebView& view) {
  std::erase_if(members_, [&](const WeakPtr<WebKitWebView>& m) { return !m || m.get() == &view; });
  members_.push_back(view.weak_.get());
}

bool WebProcessFamily::starting() const {
  for (const auto& m : members_)
    if (m && m->starting_) return true;
  return false;
}

void WebProcessFamily::waitToLoad(WebKitWebView& view) {
  for (const auto& w : waiting_)
    if (w.get() == &view) return;
  waiting_.push_back(view.weak_.get());
}

void WebProcessFamily::started() {
  while (!starting() && !waiting_.empty()) {
    WeakPtr<WebKitWebView> next = waiting_.front();
    waiting_.erase(waiting_.begin());
    if (!next || !next->pendingLoad_) continue;
    auto load = std::move(next->pendingLoad_);
    next->pendingLoad_ = nullptr;
    load();
  }
}

WebKitWebView::WebKitWebView(const WebViewConfig& config, std::shared_ptr<WebProcessFamily> family)
    : config_(config), family_(std::move(family)) {
  BRIM_ASSERT_MAIN();
  content_.reset(webkit_user_content_manager_new());
  settings_.reset(webkit_settings_new());
  WebKitSettings* settings = settings_.get();
  webkit_settings_set_media_playback_requires_user_gesture(settings, !config.mediaPlaysWithoutUserAction);
  webkit_settings_set_enable_media_stream(settings, config.mediaCapture);
  webkit_settings_set_enable_webrtc(settings, config.mediaCapture);
  webkit_settings_set_enable_mock_capture_devices(settings, config.mockCaptureDevices);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_hardware_acceleration_policy(settings, config.acceleratedDrawing
                                                                 ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                                                 : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  policies_.reset(webkit_website_policies_new_with_policies(
      "autoplay", config.mediaPlaysWithoutUserAction ? WEBKIT_AUTOPLAY_ALLOW : WEBKIT_AUTOPLAY_DENY, nullptr));
  box_ = sunk(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
  cancellable_.reset(g_cancellable_new());
}

::WebKitWebView* WebKitWebView::engine() {
  if (view_) return view_.get();
  ::WebKitWebView* related = family_ ? family_->running() : nullptr;
  GtkWidget* widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "settings", settings_.get(), "user-content-manager",
                                              content_.get(), "website-policies", policies_.get(), "related-view",
                                              related, nullptr));
  view_.reset(asWebView(g_object_ref_sink(widget)));
  if (config_.transparentBackground) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_.get(), &clear);
  }
  gtk_widget_set_opacity(widget, opacity_);
  // The handlers get this raw pointer: the connections are ours and are
  // cut in the destructor before anything else goes.
  connections_.emplace_back(view_.get(), "load-changed", G_CALLBACK(&WebKitWebView::onLoadChanged), this);
  connections_.emplace_back(view_.get(), "load-failed", G_CALLBACK(&WebKitWebView::onLoadFailed), this);
  connections_.emplace_back(view_.get(), "permission-request", G_CALLBACK(&WebKitWebView::onPermissionRequest), this);
  connections_.emplace_back(view_.get(), "decide-policy", G_CALLBACK(&WebKitWebView::onDecidePolicy), this);
  connections_.emplace_back(view_.get(), "web-process-terminated", G_CALLBACK(&WebKitWebView::onProcessTerminated), this);
  gtk_box_pack_start(GTK_BOX(box_.get()), widget, TRUE, TRUE, 0);
  gtk_widget_show(widget);
  if (family_) {
    starting_ = true;
    family_->joined(*this);
  }
  return view_.get();
}

void WebKitWebView::loadWhenFree(std::function<void()> start) {
  pendingLoad_ = nullptr;
  if (!view_ && family_ && family_->starting()) {
    pendingLoad_ = std::move(start);
    family_->waitToLoad(*this);
    return;
  }
  start();
}

void WebKitWebView::endStarting() {
  if (!starting_) return;
  starting_ = false;
  // Later, from the main loop: this may run inside the engine's signals or
  // the view's destructor, and the waiting loads call into the engine.
  MainQueue::main().post([family = std::weak_ptr<WebProcessFamily>(family_)] {
    if (auto f = family.lock()) f->started();
  });
}

WebKitWebView::~WebKitWebView() {
  BRIM_ASSERT_MAIN();
  weak_.invalidate();
  g_cancellable_cancel(cancellable_.get());
  connections_.clear();
  endStarting();
  for (auto& [name, channel] : channels_) {
    channel->connection.disconnect();
    webkit_user_content_manager_unregister_script_message_handler(content_.get(), name.c_str());
  }
  channels_.clear();
  if (view_) {
    webkit_web_view_stop_loading(view_.get());
    gtk_widget_destroy(GTK_WIDGET(view_.get()));
  }
  GtkWidget* box = box_.get();
  if (GtkWidget* parent = gtk_widget_get_parent(box)) gtk_container_remove(GTK_CONTAINER(parent), box);
  gtk_widget_destroy(box);
}

void WebKitWebView::load(const std::string& url) {
  loadWhenFree([this, url] { webkit_web_view_load_uri(engine(), url.c_str()); });
}

void WebKitWebView::loadHTML(const std::string& html, const std::string& baseURL) {
  loadWhenFree([this, html, baseURL] { webkit_web_view_load_html(engine(), html.c_str(), baseURL.c_str()); });
}

void WebKitWebView::stopLoading() {
  pendingLoad_ = nullptr;
  if (!view_) return;
  // A first load stopped before it began leaves no page, and a process that
  // may still be starting: no view of the family may be related to it.
  if (starting_) return unload();
  webkit_web_view_stop_loading(view_.get());
}

void WebKitWebView::unload() {
  pendingLoad_ = nullptr;
  if (!view_) return;
  endStarting();
  // A process whose last page closes lives on (30 MiB and more): it is ended
  // here, unless another page of the family still runs in it. Either way
  // the engine's view goes, so that no later view of the family is made
  // related to a page that no longer runs; the next load makes it again.
  const bool shared = family_ && family_->sharedWith(*this);
  connections_.clear();
  webkit_web_view_stop_loading(view_.get());
  if (!shared) webkit_web_view_terminate_web_process(view_.get());
  gtk_widget_destroy(GTK_WIDGET(view_.get()));
  view_.reset();
}

std::string WebKitWebView::url() const {
  const char* u = view_ ? webkit_web_view_get_uri(view_.get()) : nullptr;
  return u ? u : "";
}

void WebKitWebView::evaluate(const std::string& script, ScriptCompletion completion) {
  if (!view_) {
    // No page yet: nothing to run it in, and no process is started for it.
    if (completion)
      MainQueue::main().post([weak = weak_.get(), completion = std::move(completion)] {
        if (weak) completion(ScriptResult{.ok = false, .json = {}, .error = "no page"});
      });
    return;
  }
  auto* pending = new PendingScript{weak_.get(), std::move(completion)};
  webkit_web_view_evaluate_javascript(view_.get(), script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      cancellable_.get(), &scriptDone, pending);
}

void WebKitWebView::addMessageChannel(const std::string& name, MessageHandler handler) {
  removeMessageChannel(name);
  auto channel = std::make_unique<Channel>();
  channel->handler = std::move(handler);
  std::string signal = "script-message-received::" + name;
  // The channel is ours and disconnects before it goes.
  channel->connection =
      SignalConnection(content_.get(), signal.c_str(), G_CALLBACK(&WebKitWebView::onScriptMessage), channel.get());
  webkit_user_content_manager_register_script_message_handler(content_.get(), name.c_str());
  channels_[name] = std::move(channel);
}

void WebKitWebView::removeMessageChannel(const std::string& name) {
  auto it = channels_.find(name);
  if (it == channels_.end()) return;
  it->second->connection.disconnect();
  webkit_user_content_manager_unregister_script_message_handler(content_.get(), name.c_str());
  channels_.erase(it);
}

void WebKitWebView::setOpacity(double opacity) {
  // GTK keeps opacity in 1/255 steps: a faint view must not round to none.
  if (opacity > 0 && opacity < 1.0 / 255) opacity = 1.0 / 255;
  opacity_ = opacity;
  if (view_) gtk_widget_set_opacity(GTK_WIDGET(view_.get()), opacity);
}

// On the box: the engine's view, made later, takes it from there.
void WebKitWebView::setTakesPointerInput(bool takes) { gtk_widget_set_sensitive(box_.get(), takes); }

void WebKitWebView::focus() {
  GtkWidget* top = gtk_widget_get_toplevel(box_.get());
  if (!gtk_widget_is_toplevel(top) || !GTK_IS_WINDOW(top)) return;
  gtk_window_present(GTK_WINDOW(top));
  if (view_) gtk_widget_grab_focus(GTK_WIDGET(view_.get()));
}

void* WebKitWebView::nativeWidget() { return box_.get(); }

void WebKitWebView::onScriptMessage(WebKitUserContentManager* content, WebKitJavascriptResult* result,
                                    gpointer data) {
  // Held for the length of the handler, so that an owner may destroy the
  // view from inside one of its callbacks (as in the handlers below).
  auto hold = retained(content);
  auto* channel = static_cast<Channel*>(data);
  auto handler = channel->handler;  // the handler may remove its own channel
  if (handler) handler(jsonOf(webkit_javascript_result_get_js_value(result)));
}

void WebKitWebView::onLoadChanged(::WebKitWebView* view, int event, gpointer data) {
  auto hold = retained(view);
  auto* self = static_cast<WebKitWebView*>(data);
  std::function<void()> f;
  switch (static_cast<WebKitLoadEvent>(event)) {
    case WEBKIT_LOAD_STARTED:
      self->navigationFailed_ = false;
      self->endStarting();
      f = self->onNavigationStarted;
      break;
    case WEBKIT_LOAD_COMMITTED:
      f = self->onNavigationCommitted;
      break;
    case WEBKIT_LOAD_FINISHED:
      self->endStarting();
      if (!self->navigationFailed_) f = self->onNavigationFinished;
      break;
    default:
      break;
  }
  if (f) f();
}

gboolean WebKitWebView::onLoadFailed(::WebKitWebView* view, int, const char*, GError* error, gpointer data) {
  auto hold = retained(view);
  auto* self = static_cast<WebKitWebView*>(data);
  self->navigationFailed_ = true;
  self->endStarting();
  std::string reason = error && error->message ? error->message : "load failed";
  if (error && g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) reason = kNavigationCancelled;
  if (auto f = self->onNavigationFailed) f(reason);
  return TRUE;  // no stock error page: nobody sees these views' errors
}

gboolean WebKitWebView::onDecidePolicy(::WebKitWebView* view, GObject* decision, int type, gpointer data) {
  auto hold = retained(view);
  auto* self = static_cast<WebKitWebView*>(data);
  auto policy = self->onNavigationPolicy;
  if (!policy) return FALSE;  // WebKit's own default
  NavigationTarget target;
  switch (static_cast<WebKitPolicyDecisionType>(type)) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      target = NavigationTarget::frame;
      break;
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      target = NavigationTarget::newWindow;
      break;
    default:
      return FALSE;  // responses: what to do with a body that arrived
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (uri && policy(uri, target)) {
    webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
  } else {
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    // A first load refused here never begins: as if stopped, once out of
    // the engine's signal.
    if (target == NavigationTarget::frame && self->starting_)
      MainQueue::main().post([weak = self->weak_.get()] {
        if (weak && weak->starting_) weak->stopLoading();
      });
  }
  return TRUE;
}

void WebKitWebView::onProcessTerminated(::WebKitWebView* view, int, gpointer data) {
  auto* self = static_cast<WebKitWebView*>(data);
  auto hold = retained(view);
  self->endStarting();
  if (auto f = self->onPageProcessEnded) f();
}

namespace {

struct PendingProbe {
  WeakPtr<WebKitWebView> view;
  WebView::FramesOriginCompletion completion;
};

}  // namespace

void WebKitWebView::probeFramesOrigin(FramesOriginCompletion completion) {
  if (!view_) {
    // No page yet: no origin.
    MainQueue::main().post([weak = weak_.get(), completion = std::move(completion)] {
      if (weak && completion) completion(std::nullopt);
    });
    return;
  }
  auto* pending = new PendingProbe{weak_.get(), std::move(completion)};
  webkit_web_view_evaluate_javascript(
      view_.get(), kFramesProbe, -1, kProbeWorld, nullptr, cancellable_.get(),
      [](GObject* source, GAsyncResult* res, gpointer data) {
        std::unique_ptr<PendingProbe> p(static_cast<PendingProbe*>(data));
        ScriptResult probe = resultOf(source, res);
        if (!p->view || !p->completion) return;
        std::optional<WebOrigin> origin;
        if (probe.ok && probe.json.size() > 2 && probe.json.front() == '"')
          origin = WebOrigin::of(probe.json.substr(1, probe.json.size() - 2));
        p->completion(origin);
      },
      pending);
}

gboolean WebKitWebView::onPermissionRequest(::WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
  auto* self = static_cast<WebKitWebView*>(data);
  if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) || !self->onMediaPermission) return FALSE;  // denied
  auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
  MediaKinds kinds;
  if (webkit_user_media_permission_is_for_display_device(media)) {
    kinds.display = true;
  } else {
    kinds.camera = webkit_user_media_permission_is_for_video_device(media);
    kinds.microphone = webkit_user_media_permission_is_for_audio_device(media);
  }
  self->askOwner(request, kinds);
  return TRUE;
}

namespace {

struct PendingRequest {
  WeakPtr<WebKitWebView> view;
  GObjectPtr<WebKitPermissionRequest> request;
  MediaKinds kinds;
  std::optional<WebOrigin> mainOrigin;
};

}  // namespace

void WebKitWebView::askOwner(WebKitPermissionRequest* request, MediaKinds kinds) {
  auto* pending = new PendingRequest{weak_.get(), retained(request), kinds, WebOrigin::of(url())};
  webkit_web_view_evaluate_javascript(
      view_.get(), kFramesProbe, -1, kProbeWorld, nullptr, cancellable_.get(),
      [](GObject* source, GAsyncResult* res, gpointer data) {
        std::unique_ptr<PendingRequest> p(static_cast<PendingRequest*>(data));
        ScriptResult probe = resultOf(source, res);
        // Dropping the last reference undecided denies.
        if (!p->view || !p->view->onMediaPermission) return;
        std::shared_ptr<WebKitPermissionRequest> request(p->request.release(), GObjectUnref{});
        MediaPermissionRequest asked;
        asked.kinds = p->kinds;
        asked.mainOrigin = p->mainOrigin;
        if (probe.ok && probe.json.size() > 2 && probe.json.front() == '"')
          asked.frameOrigin = WebOrigin::of(probe.json.substr(1, probe.json.size() - 2));
        MediaPermissionAnswer answer([request, view = p->view](MediaDecision d) {
          if (!view)
            ;  // the page went with the view: nothing to answer
          else if (d == MediaDecision::grant)
            webkit_permission_request_allow(request.get());
          else
            webkit_permission_request_deny(request.get());
        });
        auto handler = p->view->onMediaPermission;
        handler(asked, std::move(answer));
      },
      pending);
}

}  // namespace brim
