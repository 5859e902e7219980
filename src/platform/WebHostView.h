#pragma once
// WebView on Qt WebEngine, in brimlet-webhost: a process of its own, started
// at the first load, that brings WebRTC and screen capture where WebKitGTK
// has none. The two speak length-prefixed JSON over a socket pair.
//
// The host ending (a crash, the system took its memory) is the page's
// process ending: onPageProcessEnded, and the next load starts a new host.
// Script messages come through a shim that gives the page
// window.webkit.messageHandlers. The page is drawn in the host's own
// window, which never reaches the desktop: on X11 nativeWidget() is an
// XEmbed socket that the host's window moves into the first time the socket
// shows, sized by it and hidden (the page no longer drawing) while the
// socket is hidden; until then it stays in a window of the host's that is
// never shown. Where no window can be embedded (a Wayland session), or
// when asked (drawsIntoMemory()), the host has no window at all: it draws
// its page into memory shared with us and nativeWidget() is a widget of
// ours that paints those frames and sends the pointer and keys back
// (WebHostSurface); frames that break its rules end the host, as a page
// whose process ended. focus() gives the page the focus inside the host only.
//
// The host is a peer like any other. Every message from it is checked by
// type before use: a malformed one is ignored (an answer to a script counts
// as an error), with one line on stderr for the first. Messages are bounded
// both ways: from the host (a post of the page, a script's answer) at most
// kLargestEvent, a larger one skipped as it arrives; to it (our scripts and
// pages) at most kLargestOp, a larger one not sent (its script or page
// fails). Writes never block nor spin: what the socket cannot take waits in
// a queue, written as the host reads. A host that leaves what we sent unread
// for kStall (kFirstStall before it first answered), or lets the queue pass
// kLargestBacklog, is ended: a page whose process ended.
//
// The screen's capture is told (onCaptureChanged) from the host's grant
// until it has ended for real: as the host sees it, or, when the host is let
// go or ended with a capture live, once its process has exited. A host let
// go with a capture live is killed, not waited for.
//
// An evaluated script runs in the page's world; its value comes back
// through the engine's own conversion, written as JSON by the host, never by
// the page. Top-level let, const and class declarations of a script stay in
// it, and a script that does not parse answers null.
//
// Main thread only; runs on the GLib main context, its timers on the main queue.
#include "base/GlibHandles.h"
#include "base/MainQueue.h"
#include "base/WeakPtr.h"
#include "platform/WebHostSurface.h"
#include "platform/WebView.h"

#include <nlohmann/json.hpp>

#include <gtk/gtk.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <sys/types.h>

namespace brim {

class WebHostView final : public WebView {
 public:
  static constexpr std::size_t kLargestEvent = std::size_t{1} << 20;
  static constexpr std::size_t kLargestOp = std::size_t{16} << 20;
  static constexpr std::size_t kLargestBacklog = std::size_t{64} << 20;
  static constexpr Seconds kStall{5};
  static constexpr Seconds kFirstStall{60};

  explicit WebHostView(const WebViewConfig& config);
  ~WebHostView() override;
  WebHostView(const WebHostView&) = delete;
  WebHostView& operator=(const WebHostView&) = delete;

  // The host program: BRIMLET_WEBHOST, else brimlet-webhost beside the
  // running program. available() is false when it is not there (no Qt
  // WebEngine where the program was built).
  static std::string hostPath();
  static bool available();
  // Whether the host draws into shared memory rather than into a window of
  // its own: where our display is no X11 one, or as BRIMLET_WEBHOST_FRAMES
  // says (1 or 0). Drawing into memory, the host has no display: it cannot
  // capture the screen.
  static bool drawsIntoMemory();

  void load(const std::string& url) override;
  void loadHTML(const std::string& html, const std::string& baseURL) override;
  void stopLoading() override;
  std::string url() const override { return url_; }
  void unload() override;
  void evaluate(const std::string& script, ScriptCompletion completion = {}) override;
  void addMessageChannel(const std::string& name, MessageHandler handler) override;
  void removeMessageChannel(const std::string& name) override;
  void setOpacity(double) override {}
  void setTakesPointerInput(bool) override {}
  void focus() override;
  void* nativeWidget() override;
  void probeFramesOrigin(FramesOriginCompletion completion) override;

  // The host's process id; 0 while none runs.
  pid_t hostProcess() const { return pid_; }
  // The screen is being captured for the page.
  bool capturing() const { return capturing_; }
  // The widget that paints the host's frames, when it draws into memory.
  WebHostSurface* surface() { return surface_.get(); }

 private:
  bool start();
  // Queues an op for the host; false when it was not sent (too large, or no host).
  bool send(const nlohmann::json& op);
  bool flush();
  void watchWrites(bool on);
  static int onReadable(int fd, unsigned condition, void* self);
  static int onWritable(int fd, unsigned condition, void* self);
  void receive();
  void parse();
  void dispatch(const nlohmann::json& ev);
  void malformed(const char* what);
  // Bytes we sent that the host has not read yet.
  std::size_t unread() const;
  void armStallCheck();
  // The host stopped reading: it is ended, as a page whose process ended.
  void hostHung(const char* why);
  void hostEnded();
  // Lets the host go (it ends at the end of its socket) and answers what
  // waited for it; the owner hears of it when told.
  void dropHost(bool tellOwner);
  // Tells the host where its view goes and whether it shows, as the socket is now.
  void tellEmbedding();
  // Tells the owner when the capture, the current host's or an ended one's, began or ended.
  void updateCapturing();
  // The capture ends with the host's process: it is killed, and the end told once it exited.
  void endCaptureWith(int pidfd);
  static int onHostExited(int fd, unsigned condition, void* self);

  WebViewConfig config_;
  std::string url_;
  int fd_ = -1;
  pid_t pid_ = 0;
  int pidfd_ = -1;  // the host, to end it without mistaking another process for it
  unsigned readWatch_ = 0;
  unsigned writeWatch_ = 0;
  std::string in_;
  std::size_t inAt_ = 0;  // where the next message starts in in_
  std::size_t skipping_ = 0;  // bytes of an oversize message still to discard
  std::string out_;
  std::size_t outSent_ = 0;
  std::uint64_t written_ = 0;       // bytes this host's socket took from us
  std::size_t unreadAtCheck_ = 0;   // unread() when the stall check was armed
  bool heard_ = false;              // the host has sent something
  bool hung_ = false;
  Timer stall_;
  int lastId_ = 0;
  std::map<int, ScriptCompletion> evaluations_;
  std::map<int, FramesOriginCompletion> probes_;
  std::map<std::string, MessageHandler> channels_;
  GObjectPtr<GtkWidget> socket_;
  SignalConnection plugRemoved_, mapped_, unmapped_;
  bool embedSent_ = false;  // this host has the socket's window
  bool warned_ = false;     // the first malformed or oversize message was told
  bool capturing_ = false;     // as last told
  bool hostCaptures_ = false;  // as the current host says
  int exitingPidfd_ = -1;   // a host let go with a capture live, until it exited
  unsigned exitWatch_ = 0;
  std::unique_ptr<WebHostSurface> surface_;  // when the host draws into memory
  WeakPtrFactory<WebHostView> weak_{this};  // last member
};

class WebHostViewFactory final : public WebViewFactory {
 public:
  std::unique_ptr<WebView> make(const WebViewConfig& config) override {
    return std::make_unique<WebHostView>(config);
  }
};

}  // namespace brim
