#pragma once
// The screen cast page's bridge: shares this machine's screen, or brings
// another device's shared screen into the island. The cast itself (capture,
// signalling, video) runs in the page; the bridge publishes what the page
// says of it: the phase, the code of our broadcast, an error text.
//
// The page, and whatever process runs it, starts on demand: at the first
// start() (the cast tab comes on screen), host() or join(). Until then the
// phase is idle; from then on it is loading until the page says ready.
// Once no cast has been under way (idle, loading or error) and the cast tab
// has been off screen for kRestAfter, the page and its process end; the
// next demand starts them again.
//
// The page may capture the screen only for a broadcast the user started:
// each time host() tells the page to start, one screen request from the
// page's own origin is granted within kGrantWindow; every other request is
// refused. A cast that has not come through within kConnectLimit (a watch
// not yet showing the screen, a broadcast without its code) ends in the
// error phase, the page told to stop and loaded again, so that nothing it
// started lives on; so does a broadcast that fails once it had the screen.
// A cast whose page's process ends ends with it, and so does one whose page
// loads itself again and says ready anew.
//
// Starting a cast (host(), join()) ends the one under way, as the page does
// before it starts another: its code and its phase leave the island at once.
// A broadcast under way with its code is the exception: host() keeps it.
//
// The page's words are held to what their boxes show: a code is one only
// when it is six characters of kCodeAlphabet (anything else is ignored like
// a code that is not text), an error text is cut to kErrorTextLength
// characters, and a message longer than kMaxMessageBytes is not read.
//
// Main thread only.
#include "base/MainQueue.h"
#include "base/Published.h"
#include "platform/WebPageBridge.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace brim {

class Permissions;

class CastBridge : public ObservableObject, public WebPageBridge {
 public:
  enum class Phase { idle, loading, waiting, connecting, connected, live, reconnecting, error };
  // What the latest command started: the phase and the error belong to it.
  enum class Activity { none, broadcast, watch };

  static constexpr const char* kPagePath = "/brimlet-cast-bridge.html";
  static constexpr const char* kChannel = "veyCast";
  static constexpr int kFocusTries = 60;
  static constexpr Seconds kFocusPause{0.05};
  static constexpr const char* kFocusProbe =
      "document.hasFocus() && !!(navigator.mediaDevices && navigator.mediaDevices.getDisplayMedia)";
  // Asked once per load before the page is told to host or join: without
  // WebRTC the page can do neither.
  static constexpr const char* kWebRTCProbe = "typeof RTCPeerConnection === \"function\"";
  static constexpr const char* kNoWebRTC = "Partage d'écran indisponible : WebRTC absent de ce système";
  // The page's process holds a hundred MiB and more: it does not linger,
  // yet outlasts a glance at another tab.
  static constexpr Seconds kRestAfter{20};
  // Browsers let a page ask for the screen within 5 s of the click that
  // allows it; the page is told to start only once it has the focus, and
  // asks at once.
  static constexpr Seconds kGrantWindow{5};
  // A watch shows the screen, and a broadcast has its code, within a second
  // or two even on a busy machine; a slow network gets the rest.
  static constexpr Seconds kConnectLimit{30};
  static constexpr const char* kWatchFailed = "Connexion impossible";
  static constexpr const char* kWatchLost = "Connexion perdue";
  static constexpr const char* kBroadcastFailed = "La diffusion n'a pas pu démarrer";
  static constexpr const char* kBroadcastLost = "La diffusion s'est interrompue";
  // A capture refused or failed where the screen cannot be captured.
  static constexpr const char* kNoScreenCapture = "Partage d'écran indisponible : il faut une session X11";
  static constexpr std::size_t kCodeLength = 6;
  static constexpr const char* kCodeAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // About three lines of the broadcast box's status line.
  static constexpr std::size_t kErrorTextLength = 120;
  // The page's messages are small objects.
  static constexpr std::size_t kMaxMessageBytes = 16 * 1024;
  static constexpr const char* kResumeScript =
      "(function(){var v=document.getElementById('v'); if(v){v.muted=true; v.play().catch(function(){});}})()";

  // serviceURL: the cast web service's base URL (a setting).
  CastBridge(WebViewFactory& webViews, const std::string& serviceURL, const Permissions& permissions);

  Published<Phase> phase{this, Phase::idle};
  Published<std::string> code{this, ""};
  Published<std::optional<std::string>> errorText{this, std::nullopt};
  Published<Activity> activity{this, Activity::none};
  // The screen is being captured for the page: from the grant until the
  // capture has really ended, whatever the phase says meanwhile.
  Published<bool> capturing{this, false};

  // A watched screen is coming in.
  bool watching() const { return *phase == Phase::connected || *phase == Phase::live; }
  // This machine watches a cast (it does not broadcast one): what the
  // island's video and the cast panel both go by.
  bool castWatching() const { return code->empty() && *activity != Activity::broadcast && watching(); }

  // Whether this session lets a broadcast start at all: a Wayland session
  // gives no program the screen (its portal needs what the page's engine is
  // built without), whatever the user grants. Watching needs no capture.
  bool canBroadcast() const;

  // Whether c is a cast code: kCodeLength characters of kCodeAlphabet.
  static bool isCode(std::string_view c);

  // BRIMLET_MOCK_CAPTURE=1: the page captures from WebKit's fake devices (tests).
  static bool mockCaptureRequested();
  // Whether the error text is one the bridge gave itself (a cast that timed
  // out or lost its page) rather than the page's.
  static bool ownFailure(const std::optional<std::string>& text);

  // Loads the page unless it was loaded already.
  void start();
  // Starts broadcasting this machine's screen, unless a broadcast with its code is under way.
  void host();
  // Starts watching the broadcast with that code.
  void join(const std::string& code);
  // Ends broadcasting or watching, clears the code, the error and the
  // activity, reloads the page (a page never started stays unloaded).
  void stop();
  // Runs `then` once no capture is live: at once, or when the capture has
  // really ended (a page that does not stop is made to).
  void whenCaptureEnded(std::function<void()> then);
  // Plays the watched video again, muted.
  void resume();

 private:
  void set(Phase p);
  void focusThenCapture(int tries);
  void tellHost();
  void answerMedia(const MediaPermissionRequest& request, MediaPermissionAnswer answer);
  void closeGrants();
  // Answers the page gives from now on belong to a new load.
  void forgetLoad();
  // Arms, keeps or cancels the time limit for the cast as it now is.
  void followLimit(Phase p);
  void armLimit();
  // The cast ends in the error phase with that text: the page is told to
  // stop and loaded again, the command waiting for it is dropped.
  void fail(const char* text);
  void endAttempt();
  // What the page had under way ends now, on the island too: the page
  // drops it before it starts another cast.
  void leaveCurrent();
  // What to say of a cast under way that ended without the page saying why.
  const char* lostText() const;
  // The cast under way ended with the page that ran it: error phase, that text.
  void lose(const char* text);
  void pageEnded() override;
  // Runs tell once the page is known to have WebRTC; otherwise the cast fails with kNoWebRTC.
  void withWebRTC(std::function<void()> tell);
  void handle(const std::string& type, const nlohmann::json& body) override;
  void pageReady() override;
  bool inUse() const override;
  void rest() override;

  const Permissions& permissions_;
  std::optional<WebOrigin> pageOrigin_;
  Timer retry_;
  std::optional<bool> webRTC_;         // what this load's page answered
  std::function<void()> gateWaiting_;  // the latest command waiting for that answer
  bool gateAsked_ = false;
  int loads_ = 0;                      // answers of an earlier load are dropped
  int attempts_ = 0;                   // the focus step of an ended broadcast tells nothing
  int grants_ = 0;                     // screen requests the user's acts allow now
  Timer grantWindow_;                  // ends them
  bool captured_ = false;              // this load's page was granted the screen
  Timer limit_;                        // ends a cast that does not come through
  Subscription phaseWatch_;
};

}  // namespace brim
