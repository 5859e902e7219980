#include "party/CastBridge.h"

#include "base/Format.h"
#include "platform/Permissions.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <nlohmann/json.hpp>

namespace brim {

namespace {

std::optional<CastBridge::Phase> statusPhase(const std::string& s) {
  using P = CastBridge::Phase;
  if (s == "waiting") return P::waiting;
  if (s == "connecting") return P::connecting;
  if (s == "connected") return P::connected;
  if (s == "live") return P::live;
  if (s == "reconnecting") return P::reconnecting;
  return std::nullopt;
}

bool castUnderWay(CastBridge::Phase p) {
  using P = CastBridge::Phase;
  return p != P::idle && p != P::loading && p != P::error;
}

// Whether a cast is still on its way to what it was started for: a watch
// to showing the screen, a broadcast to its code.
bool onItsWay(CastBridge::Activity a, CastBridge::Phase p, bool hasCode) {
  using P = CastBridge::Phase;
  if (p == P::idle || p == P::error) return false;
  switch (a) {
    case CastBridge::Activity::watch: return p != P::connected && p != P::live;
    case CastBridge::Activity::broadcast: return !hasCode;
    case CastBridge::Activity::none: return false;
  }
  return false;
}

// A text of the page in at most n characters, the last one an ellipsis
// when it had more. Its bytes are cut first, so that a long text costs what
// a short one does, and so that a character of endless combining marks ends too.
std::string cut(std::string_view text, std::size_t n) {
  std::size_t bytes = std::min(text.size(), n * 8);
  while (bytes > 0 && bytes < text.size() && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
  const std::string_view head = text.substr(0, bytes);
  if (bytes == text.size() && graphemeCount(head) <= n) return std::string(text);
  return prefixGraphemes(head, n - 1) + "…";
}

}  // namespace

CastBridge::CastBridge(WebViewFactory& webViews, const std::string& serviceURL, const Permissions& permissions)
    // Drawn in software: the page is a hidden speck nearly all day, and the
    // GPU compositor would keep its process 45 MiB bigger and busier.
    : WebPageBridge(webViews, Page{.url = pageURL(serviceURL, kPagePath), .channel = kChannel,
                                   .config = WebViewConfig{.mediaPlaysWithoutUserAction = true,
                                                 .mediaCapture = true,
                                                 .mockCaptureDevices = mockCaptureRequested()},
                                   .maxMessageBytes = kMaxMessageBytes,
                                   .loadsOnDemand = true,
                                   .restsAfter = kRestAfter}),
      permissions_(permissions), pageOrigin_(url().empty() ? std::nullopt : WebOrigin::of(url())) {
  // The view is ours and takes the handler with it.
  webView().onMediaPermission = [this](const MediaPermissionRequest& request, MediaPermissionAnswer answer) {
    answerMedia(request, std::move(answer));
  };
  webView().onCaptureChanged = [this](bool live) { capturing = live; };
  // The subscription is ours and ends with us.
  phaseWatch_ = phase.observe([this](const Phase& p) {
    considerRest(castUnderWay(p));
    followLimit(p);
  });
}

bool CastBridge::mockCaptureRequested() {
  const char* v = std::getenv("BRIMLET_MOCK_CAPTURE");
  return v && std::strcmp(v, "1") == 0;
}

bool CastBridge::canBroadcast() const { return permissions_.screenCaptureGrantable(); }

bool CastBridge::isCode(std::string_view c) {
  return c.size() == kCodeLength && c.find_first_not_of(kCodeAlphabet) == std::string_view::npos;
}

bool CastBridge::ownFailure(const std::optional<std::string>& text) {
  if (!text) return false;
  for (const char* own : {kWatchFailed, kWatchLost, kBroadcastFailed, kBroadcastLost})
    if (*text == own) return true;
  return false;
}

// Only the cast page itself may capture, only the screen, and only for a
// broadcast the user started: any other frame, the camera and the
// microphone, and a request nobody asked the page for are refused.
void CastBridge::answerMedia(const MediaPermissionRequest& request, MediaPermissionAnswer answer) {
  const auto& asker = request.frameOrigin ? request.frameOrigin : request.mainOrigin;
  const bool screenOnly = request.kinds == MediaKinds{.display = true};
  const bool fromPage = pageOrigin_ && asker && *asker == *pageOrigin_;
  if (!screenOnly || !fromPage || grants_ <= 0) {
    answer(MediaDecision::deny);
    return;
  }
  if (--grants_ == 0) grantWindow_.cancel();
  captured_ = true;
  answer(MediaDecision::grant);
}

void CastBridge::tellHost() {
  ++grants_;
  // The timer is ours: it never fires after we are gone.
  grantWindow_ = MainQueue::main().after(kGrantWindow, [this] { grants_ = 0; });
  webView().evaluate("veyCast.host()");
}

void CastBridge::closeGrants() {
  grants_ = 0;
  grantWindow_.cancel();
}

void CastBridge::forgetLoad() {
  ++loads_;
  webRTC_.reset();
  gateWaiting_ = nullptr;
  gateAsked_ = false;
  retry_.cancel();
  closeGrants();
  captured_ = false;
}

void CastBridge::followLimit(Phase p) {
  if (!onItsWay(*activity, p, !code->empty()))
    limit_.cancel();
  else if (!limit_.active())
    armLimit();
}

void CastBridge::armLimit() {
  // The timer is ours: it never fires after we are gone.
  limit_ = MainQueue::main().after(kConnectLimit, [this] {
    if (*activity == Activity::watch)
      fail(*phase == Phase::reconnecting ? kWatchLost : kWatchFailed);
    else
      fail(kBroadcastFailed);
  });
}

void CastBridge::endAttempt() {
  if (loadStarted()) webView().evaluate("veyCast.stop()");
  dropPending();
  forgetLoad();
  if (loadStarted()) load();
}

void CastBridge::fail(const char* text) {
  limit_.cancel();
  endAttempt();
  errorText = std::string(text);
  phase = Phase::error;
}

void CastBridge::leaveCurrent() {
  ++attempts_;
  retry_.cancel();
  code = "";
  if (castUnderWay(*phase)) phase = Phase::idle;
}

const char* CastBridge::lostText() const {
  if (*activity == Activity::watch) {
    const Phase p = *phase;
    return p == Phase::connected || p == Phase::live || p == Phase::reconnecting ? kWatchLost : kWatchFailed;
  }
  return code->empty() ? kBroadcastFailed : kBroadcastLost;
}

void CastBridge::lose(const char* text) {
  limit_.cancel();
  dropPending();
  code = "";
  errorText = std::string(text);
  phase = Phase::error;
}

void CastBridge::pageEnded() {
  const bool underWay = castUnderWay(*phase) || !code->empty();
  const char* text = lostText();
  // What the ended page had under way ended with it; the page loads again by itself.
  forgetLoad();
  if (underWay) lose(text);
}

void CastBridge::withWebRTC(std::function<void()> tell) {
  if (webRTC_) {
    if (*webRTC_) {
      tell();
    } else {
      later([this] {
        phase = Phase::error;
        errorText = std::string(kNoWebRTC);
      });
    }
    return;
  }
  gateWaiting_ = std::move(tell);
  if (gateAsked_) return;
  gateAsked_ = true;
  // The view is ours: its answer never comes after we are gone.
  webView().evaluate(kWebRTCProbe, [this, load = loads_](const ScriptResult& r) {
    if (load != loads_) return;
    gateAsked_ = false;
    webRTC_ = r.ok && r.json == "true";
    if (auto waiting = std::exchange(gateWaiting_, nullptr)) withWebRTC(std::move(waiting));
  });
}

void CastBridge::set(Phase p) {
  later([this, p] { phase = p; });
}

void CastBridge::start() {
  if (loadStarted()) return;
  load();
  phase = Phase::loading;
}

bool CastBridge::inUse() const { return castUnderWay(*phase); }

void CastBridge::rest() {
  // What the ended page would have answered no longer counts.
  forgetLoad();
  unload();
  if (*phase == Phase::loading) phase = Phase::idle;
}

void CastBridge::host() {
  // A session that lets no program capture the screen (a Wayland session:
  // capture goes through the desktop portal and PipeWire there, which the
  // page's engine is built without) can start no broadcast: the page is
  // not asked, and a watch under way goes on.
  if (!permissions_.screenCapture()) {
    if (*activity == Activity::watch && castUnderWay(*phase)) return;
    activity = Activity::broadcast;
    errorText = std::string(kNoScreenCapture);
    phase = Phase::error;
    return;
  }
  start();
  // A broadcast under way with its code goes on: a second invitation asks
  // for the same screen, not for the user to choose it again.
  if (!code->empty() && castUnderWay(*phase)) return;
  leaveCurrent();
  errorText = std::nullopt;
  activity = Activity::broadcast;
  set(Phase::waiting);
  armLimit();
  // Where the screen cannot be captured there is nobody to ask beforehand:
  // the page's request fails, and its error says why.
  run([this] { withWebRTC([this] { focusThenCapture(kFocusTries); }); });
}

void CastBridge::focusThenCapture(int tries) {
  webView().focus();
  // The answer comes later; the view is ours, so it never comes after we are gone.
  webView().evaluate(kFocusProbe, [this, tries, load = loads_, attempt = attempts_](const ScriptResult& r) {
    if (load != loads_ || attempt != attempts_) return;  // stopped or replaced meanwhile
    bool focused = r.ok && r.json == "true";
    if (focused || tries <= 0) {
      tellHost();
      return;
    }
    retry_ = MainQueue::main().after(kFocusPause, [this, tries] { focusThenCapture(tries - 1); });
  });
}

void CastBridge::join(const std::string& c) {
  start();
  leaveCurrent();
  // A watching page has no screen to ask for.
  closeGrants();
  activity = Activity::watch;
  set(Phase::connecting);
  armLimit();
  run([this, script = "veyCast.join(" + js(c) + ")"] { withWebRTC([this, script] { webView().evaluate(script); }); });
}

void CastBridge::stop() {
  // Nothing runs in a page never started, and loading it now would only cost.
  if (loadStarted()) webView().evaluate("veyCast.stop()");
  limit_.cancel();
  later([this] {
    code = "";
    errorText = std::nullopt;
    activity = Activity::none;
  });
  set(Phase::idle);
  // A new load asks the page about WebRTC again, and the focus step of a
  // broadcast under way tells it nothing.
  forgetLoad();
  if (loadStarted()) load();
}

void CastBridge::whenCaptureEnded(std::function<void()> then) {
  if (!*capturing) {
    then();
    return;
  }
  // The subscription ends itself once it has run; the bridge lives as long
  // as the process.
  auto once = std::make_shared<Subscription>();
  *once = capturing.observe([once, then = std::move(then)](const bool& live) {
    if (live) return;
    once->cancel();
    then();
  });
}

void CastBridge::resume() { webView().evaluate(kResumeScript); }

void CastBridge::pageReady() {
  // A page that loaded itself again dropped the cast it had under way, and
  // what the one before it would have answered no longer counts.
  if (readyAgain() && (castUnderWay(*phase) || !code->empty())) {
    const char* text = lostText();
    forgetLoad();
    lose(text);
    return;
  }
  if (*phase == Phase::loading) phase = Phase::idle;
}

void CastBridge::handle(const std::string& type, const nlohmann::json& body) {
  if (type == "code") {
    if (auto c = jsonString(body, "code"); c && isCode(*c)) {
      code = *c;
      activity = Activity::broadcast;
      phase = Phase::waiting;
    }
  } else if (type == "status") {
    if (auto s = jsonString(body, "phase"))
      if (auto p = statusPhase(*s)) phase = *p;
  } else if (type == "error") {
    phase = Phase::error;
    std::string m = jsonString(body, "msg").value_or("erreur");
    if (m.find("capture") != std::string::npos) {
      if (permissions_.screenCapture()) {
        // The brackets stay: the page's part is cut to the room they leave.
        static constexpr std::string_view kBefore = "Capture refusée (";
        const std::size_t room = kErrorTextLength - graphemeCount(kBefore) - 1;
        errorText = std::string(kBefore) + cut(jsonString(body, "detail").value_or(m), room) + ")";
      } else {
        errorText = std::string(kNoScreenCapture);
      }
    } else {
      errorText = cut(m, kErrorTextLength);
    }
    // A broadcast that failed before its code may still hold the screen it
    // was granted, which the island no longer shows.
    if (captured_ && code->empty()) endAttempt();
  }
}

}  // namespace brim
