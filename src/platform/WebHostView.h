#pragma once
// WebView on Qt WebEngine, in brimlet-webhost: a process of its own, started
// at the first load, that brings WebRTC and screen capture where WebKitGTK
// has none. The two speak length-prefixed JSON over a socket pair.
//
// The host ending (a crash, the system took its memory) is the page's
// process ending: onPageProcessEnded, and the next load starts a new host.
// Script messages come through a shim that gives the page
// window.webkit.messageHandlers. The page is drawn in the host's own
// window; on X11 nativeWidget() is an XEmbed socket that the host's window
// moves into the first time the socket shows, sized by it and hidden (the
// page no longer drawing) while the socket is hidden. Elsewhere it is null.
//
// Main thread only; runs on the GLib main context.
#include "base/GlibHandles.h"
#include "base/WeakPtr.h"
#include "platform/WebView.h"

#include <nlohmann/json.hpp>

#include <gtk/gtk.h>

#include <map>
#include <string>
#include <sys/types.h>

namespace brim {

class WebHostView final : public WebView {
 public:
  explicit WebHostView(const WebViewConfig& config);
  ~WebHostView() override;
  WebHostView(const WebHostView&) = delete;
  WebHostView& operator=(const WebHostView&) = delete;

  // The host program: BRIMLET_WEBHOST, else brimlet-webhost beside the
  // running program. available() is false when it is not there (no Qt
  // WebEngine where the program was built).
  static std::string hostPath();
  static bool available();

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

 private:
  bool start();
  void send(const nlohmann::json& op);
  static int onReadable(int fd, unsigned condition, void* self);
  void receive();
  void dispatch(const nlohmann::json& ev);
  void hostEnded();
  // Lets the host go (it ends at the end of its socket) and answers what
  // waited for it; the owner hears of it when told.
  void dropHost(bool tellOwner);
  // Tells the host where its view goes and whether it shows, as the socket is now.
  void tellEmbedding();

  WebViewConfig config_;
  std::string url_;
  int fd_ = -1;
  pid_t pid_ = 0;
  unsigned watch_ = 0;
  std::string in_;
  int lastId_ = 0;
  std::map<int, ScriptCompletion> evaluations_;
  std::map<int, FramesOriginCompletion> probes_;
  std::map<std::string, MessageHandler> channels_;
  GObjectPtr<GtkWidget> socket_;
  SignalConnection plugRemoved_, mapped_, unmapped_;
  bool embedSent_ = false;  // this host has the socket's window
  WeakPtrFactory<WebHostView> weak_{this};  // last member
};

class WebHostViewFactory final : public WebViewFactory {
 public:
  std::unique_ptr<WebView> make(const WebViewConfig& config) override {
    return std::make_unique<WebHostView>(config);
  }
};

}  // namespace brim
