#pragma once
// A web view that runs one page for a native owner: the page bridges (drop,
// cast, party) and the web pane. The owner loads a page, calls into it by
// evaluating script text, hears it on named script-message channels, answers
// its camera, microphone and screen requests, and follows its navigations.
// The view layer places it through nativeWidget().
//
// Implementations: WebKitWebView (WebKitGTK) and FakeWebView (tests).
// Models create views through a WebViewFactory so that they never see GTK.
//
// Main thread only. Every callback runs on the main thread, and none runs
// after the view is destroyed; an owner may destroy the view from inside one.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brim {

class Reachability;

// A web origin: scheme, host and port. Opaque origins (data:, about:, file:)
// have no WebOrigin, so they never equal another origin.
struct WebOrigin {
  std::string scheme;  // lower case
  std::string host;    // lower case
  int port = -1;       // -1: the scheme's default port

  // The origin of an absolute http(s) or ws(s) URL (or of an origin text such
  // as "https://example.org:8443"); none for anything else.
  static std::optional<WebOrigin> of(const std::string& url);
  // The scheme's default port filled in, so that ":443" and no port compare equal.
  int effectivePort() const;
  bool operator==(const WebOrigin& o) const {
    return scheme == o.scheme && host == o.host && effectivePort() == o.effectivePort();
  }
  std::string toString() const;
};

// What a page asks to capture. A camera and microphone request comes as one.
struct MediaKinds {
  bool camera = false;
  bool microphone = false;
  bool display = false;  // the screen
  bool operator==(const MediaKinds&) const = default;
};

struct MediaPermissionRequest {
  // The origin of the frame that asks; none when the platform cannot tell
  // which frame it is (see WebKitWebView).
  std::optional<WebOrigin> frameOrigin;
  // The origin of the page's main frame; none for an opaque one.
  std::optional<WebOrigin> mainOrigin;
  MediaKinds kinds;
};

enum class MediaDecision { grant, deny };

// Answers one media request, once. Dropping it unanswered denies: there is
// no prompt of the system's own behind a web view here.
class MediaPermissionAnswer {
 public:
  MediaPermissionAnswer() = default;
  explicit MediaPermissionAnswer(std::function<void(MediaDecision)> fn) : fn_(std::move(fn)) {}
  MediaPermissionAnswer(MediaPermissionAnswer&& o) noexcept : fn_(std::exchange(o.fn_, nullptr)) {}
  MediaPermissionAnswer& operator=(MediaPermissionAnswer&& o) noexcept {
    if (this != &o) {
      (*this)(MediaDecision::deny);
      fn_ = std::exchange(o.fn_, nullptr);
    }
    return *this;
  }
  MediaPermissionAnswer(const MediaPermissionAnswer&) = delete;
  MediaPermissionAnswer& operator=(const MediaPermissionAnswer&) = delete;
  ~MediaPermissionAnswer() { (*this)(MediaDecision::deny); }

  // Only the first answer counts.
  void operator()(MediaDecision d) {
    if (auto fn = std::exchange(fn_, nullptr)) fn(d);
  }
  bool answered() const { return !fn_; }

 private:
  std::function<void(MediaDecision)> fn_;
};

// The outcome of an evaluated script: its value as JSON text ("null" for
// undefined and for values JSON cannot hold), or the error.
struct ScriptResult {
  bool ok = false;
  std::string json;
  std::string error;
};

// Fixed when the view is created.
struct WebViewConfig {
  // Audio and video may start without a click.
  bool mediaPlaysWithoutUserAction = false;
  // The page is drawn over what is behind the view, with no background of its own.
  bool transparentBackground = false;
  // The page may ask for the camera, the microphone and the screen, and use WebRTC.
  bool mediaCapture = false;
  // Draws through the GPU compositor, for pages that show video or
  // animation. Off, the page is drawn in software, which costs its web
  // process about 40 MiB less: right for pages nobody sees.
  bool acceleratedDrawing = false;
  // Fake capture devices instead of real ones (tests).
  bool mockCaptureDevices = false;
};

// A navigation the page or the owner starts: in a frame of the page, or
// into a new window.
enum class NavigationTarget { frame, newWindow };

// What onNavigationFailed says when a load was replaced by another one.
inline constexpr const char* kNavigationCancelled = "cancelled";

class WebView {
 public:
  virtual ~WebView() = default;

  // Loads the page at url (replacing any page or load under way).
  virtual void load(const std::string& url) = 0;
  // Loads the given document as if it came from baseURL.
  virtual void loadHTML(const std::string& html, const std::string& baseURL) = 0;
  // Stops the load under way; it ends as a failed navigation.
  virtual void stopLoading() = 0;
  // The URL of the page shown or being loaded; empty before the first load.
  virtual std::string url() const = 0;
  // Drops the page and ends the process that ran it, which ends quietly (no
  // onPageProcessEnded); the next load starts one again. The view stays.
  virtual void unload() = 0;

  // Runs script in the page's main frame. The completion, when given, runs
  // once, later, with the value or the error.
  using ScriptCompletion = std::function<void(const ScriptResult&)>;
  virtual void evaluate(const std::string& script, ScriptCompletion completion = {}) = 0;

  // Listens on window.webkit.messageHandlers.<name>.postMessage(obj): each
  // message body arrives as JSON text. Adding a name again replaces its handler.
  // Every frame of the page can post, a frame of another origin too, and
  // WebKitGTK does not say which one did.
  using MessageHandler = std::function<void(const std::string& json)>;
  virtual void addMessageChannel(const std::string& name, MessageHandler handler) = 0;
  virtual void removeMessageChannel(const std::string& name) = 0;

  virtual void setOpacity(double opacity) = 0;
  // Whether clicks and keys reach the page.
  virtual void setTakesPointerInput(bool takes) = 0;
  // Gives the page the keyboard focus: the view's window comes to the front
  // and the view takes the keys. Nothing when the view is in no window.
  virtual void focus() = 0;
  // The GtkWidget* of the view, for the view layer's native child; null for a fake.
  virtual void* nativeWidget() = 0;

  // The origin every frame of the page shares, or none when a frame has
  // another one (or an opaque one); computed out of the page's reach. The
  // completion runs once, later.
  using FramesOriginCompletion = std::function<void(std::optional<WebOrigin>)>;
  virtual void probeFramesOrigin(FramesOriginCompletion completion) = 0;

  // Whether a navigation to url may go; asked before it starts. Without a
  // handler every navigation goes.
  std::function<bool(const std::string& url, NavigationTarget target)> onNavigationPolicy;
  // The process that ran the page ended (a crash, the system took its
  // memory): the view shows nothing until the next load.
  std::function<void()> onPageProcessEnded;
  // A page asks for media capture. Without a handler every request is denied.
  std::function<void(const MediaPermissionRequest&, MediaPermissionAnswer)> onMediaPermission;
  // The screen began to be captured for the page (a request was granted),
  // or the capture has really ended; told where the view can know it.
  std::function<void(bool live)> onCaptureChanged;
  // The main frame's navigations: started, the first answer arrived
  // (committed), done; or failed (after started or committed, never followed
  // by finished), with the reason.
  std::function<void()> onNavigationStarted;
  std::function<void()> onNavigationCommitted;
  std::function<void()> onNavigationFinished;
  std::function<void(const std::string& error)> onNavigationFailed;
};

class WebViewFactory {
 public:
  virtual ~WebViewFactory() = default;
  virtual std::unique_ptr<WebView> make(const WebViewConfig& config) = 0;
  // What tells whether the views' pages could be reached before they load
  // again; none: they just load.
  virtual Reachability* reachability() { return nullptr; }
};

// Test double: records loads, scripts, channels and placement; the test plays
// the page (posts messages, asks for media, finishes navigations).
class FakeWebView final : public WebView {
 public:
  struct Evaluated {
    std::string script;
    ScriptCompletion completion;
  };
  explicit FakeWebView(WebViewConfig c = {}) : config(c) {}

  WebViewConfig config;
  std::vector<std::string> loads;  // URLs, and "html:" + base URL for loadHTML
  std::vector<std::string> htmls;
  std::vector<Evaluated> evaluated;
  std::map<std::string, MessageHandler> channels;
  int stops = 0;
  int unloads = 0;
  int focusRequests = 0;
  double opacity = 1;
  bool takesPointerInput = true;

  void load(const std::string& u) override {
    loads.push_back(u);
    url_ = u;
  }
  void loadHTML(const std::string& html, const std::string& baseURL) override {
    loads.push_back("html:" + baseURL);
    htmls.push_back(html);
    url_ = baseURL;
  }
  void stopLoading() override { ++stops; }
  std::string url() const override { return url_; }
  void unload() override {
    ++unloads;
    url_.clear();
  }
  void evaluate(const std::string& script, ScriptCompletion completion = {}) override {
    evaluated.push_back({script, std::move(completion)});
  }
  void addMessageChannel(const std::string& name, MessageHandler handler) override {
    channels[name] = std::move(handler);
  }
  void removeMessageChannel(const std::string& name) override { channels.erase(name); }
  void setOpacity(double o) override { opacity = o; }
  void setTakesPointerInput(bool t) override { takesPointerInput = t; }
  void focus() override { ++focusRequests; }
  void* nativeWidget() override { return nullptr; }
  // Answers on a later turn of the main queue with framesOrigin, or with the
  // shown page's origin when that is unset.
  std::optional<std::optional<WebOrigin>> framesOrigin;
  void probeFramesOrigin(FramesOriginCompletion completion) override;

  std::vector<std::string> scripts() const {
    std::vector<std::string> s;
    for (auto& e : evaluated) s.push_back(e.script);
    return s;
  }
  // The page posts json on a channel; false when nobody listens there.
  bool post(const std::string& channel, const std::string& json) {
    auto it = channels.find(channel);
    if (it == channels.end() || !it->second) return false;
    auto handler = it->second;  // the handler may remove its channel
    handler(json);
    return true;
  }
  // The page asks for media. Returns the answer given by the time the handler
  // returns (none while the handler keeps the answer for later); no handler
  // means deny.
  std::optional<MediaDecision> requestMedia(const MediaPermissionRequest& r) {
    auto got = std::make_shared<std::optional<MediaDecision>>();
    MediaPermissionAnswer answer([got](MediaDecision d) { *got = d; });
    if (auto handler = onMediaPermission) handler(r, std::move(answer));
    return *got;
  }
  // Completes the i-th evaluated script.
  void complete(std::size_t i, const ScriptResult& r) {
    if (i < evaluated.size() && evaluated[i].completion) std::exchange(evaluated[i].completion, nullptr)(r);
  }
  void start() { call(onNavigationStarted); }
  void commit() { call(onNavigationCommitted); }
  void finish() { call(onNavigationFinished); }
  void fail(const std::string& error) {
    if (auto f = onNavigationFailed) f(error);
  }
  void endProcess() { call(onPageProcessEnded); }
  // Asks the owner's policy the way the engine would; true when it may go.
  bool navigate(const std::string& url, NavigationTarget target = NavigationTarget::frame) {
    auto policy = onNavigationPolicy;
    bool go = !policy || policy(url, target);
    if (go && target == NavigationTarget::frame) url_ = url;
    return go;
  }
  // Where the page went by itself, with no policy asked (a page's history change).
  void setURL(const std::string& u) { url_ = u; }

 private:
  static void call(const std::function<void()>& f) {
    if (auto copy = f) copy();
  }
  std::string url_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Hands out fake views and keeps a pointer to each (owned by whoever asked).
class FakeWebViewFactory final : public WebViewFactory {
 public:
  std::vector<FakeWebView*> made;
  Reachability* reach = nullptr;
  Reachability* reachability() override { return reach; }
  std::unique_ptr<WebView> make(const WebViewConfig& config) override {
    auto v = std::make_unique<FakeWebView>(config);
    made.push_back(v.get());
    return v;
  }
};

}  // namespace brim
