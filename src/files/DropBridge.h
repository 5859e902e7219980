#pragma once
// The web drop page's bridge: the page moves one file between two devices
// paired by a code. Its page runs hidden in the island, and starts on
// demand: at the first start() (the drop tab comes on screen), send(),
// receive() or reset(). Until then no web process holds it and the phase
// stays loading, which the drop tab shows as it shows idle. With no
// transfer under way and no file awaited, the page ends kRestAfter after the
// drop tab left the screen (its phase stays as it was); the next demand
// loads it again.
//
// Calls into the page: veyBridge.send(base64, name, code) and
// veyBridge.receive(code). Messages on "vey": "ready", "status" (phase
// "waiting", "connecting", "connected", "sent"), "progress" (p), "received"
// (name, b64) and "error".
//
// Files are read, encoded, decoded and written on a work queue; a later
// send, receive or reset drops a job still running, so that the calls keep
// their order. A file over maxBytes fails before the page hears of it. A
// received file is taken only while a receive is outstanding and every frame
// of the page shares its origin; it is created in the Downloads folder under
// the last part of the name the page gives, less its invisible characters
// (receivedFileName), never over anything already there: a taken name gives
// "name (2).ext", "name (3).ext" and so on.
//
// Main thread only.
#include "base/Published.h"
#include "platform/WebPageBridge.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace brim {

class DropBridge : public ObservableObject, public WebPageBridge {
 public:
  // The state of the page and of the transfer; transferring carries the
  // fraction done, done the text the views show.
  struct Phase {
    enum class Kind { transferring, done, idle, loading, waiting, connecting, connected, failed };
    Kind kind = Kind::loading;
    double fraction = 0;
    std::string text;

    static Phase of(Kind k) { return Phase{k, 0, {}}; }
    static Phase transferring(double f) { return Phase{Kind::transferring, f, {}}; }
    static Phase done(std::string t) { return Phase{Kind::done, 0, std::move(t)}; }
    bool operator==(const Phase& o) const {
      if (kind != o.kind) return false;
      if (kind == Kind::transferring) return fraction == o.fraction;
      if (kind == Kind::done) return text == o.text;
      return true;
    }
  };

  static constexpr const char* kPagePath = "/brimlet-bridge.html";
  static constexpr const char* kChannel = "vey";
  static constexpr const char* kMaxBytesKey = "vey.drop.maxBytes";
  static constexpr std::int64_t kDefaultMaxBytes = 100 * 1024 * 1024;
  // An idle page holds nothing: it outlasts a tab switch there and back.
  static constexpr Seconds kRestAfter{5};

  struct Options {
    std::int64_t maxBytes = kDefaultMaxBytes;
    // Where received files go; none: the user's Downloads folder (downloadsFolder()).
    std::optional<std::string> downloads;
  };

  // serviceURL: the drop web service's base URL (a setting).
  DropBridge(WebViewFactory& webViews, const std::string& serviceURL, Options options);
  DropBridge(WebViewFactory& webViews, const std::string& serviceURL) : DropBridge(webViews, serviceURL, Options()) {}

  Published<Phase> phase{this, Phase::of(Phase::Kind::loading)};
  Published<std::optional<std::string>> lastReceivedURL{this, std::nullopt};  // a file URL

  // Loads the page unless it was loaded already.
  void start();
  // Sends the file at fileURL under code (not checked).
  void send(const std::string& fileURL, const std::string& code);
  // Asks the page for the file another device sends under code.
  void receive(const std::string& code);
  // Forgets the received file, goes back to idle and loads the page again.
  void reset();

  // The name a received file is saved under: the part after the last "/",
  // without invisible format characters (bidirectional controls, zero
  // widths...); none when that is "", "." or "..", holds a control
  // character or is over 255 bytes.
  static std::optional<std::string> receivedFileName(const std::string& name);
  // Creates name in folder with bytes, never replacing nor following
  // anything there: a taken name gives "stem (2).ext", "stem (3).ext"...
  // The path written, or none (no folder, no room, no permission).
  static std::optional<std::string> saveNew(const std::string& folder, const std::string& name, const std::string& bytes);
  // Moves the file at from (in the same file system) into folder as name,
  // under the first free name as saveNew() does, never replacing nor
  // following anything. The path it now has, or none (from stays then).
  static std::optional<std::string> moveNew(const std::string& from, const std::string& folder, const std::string& name);
  // XDG_DOWNLOAD_DIR of $XDG_CONFIG_HOME/user-dirs.dirs, else $HOME/Downloads.
  static std::string downloadsFolder();

 private:
  void pageReady() override;
  bool inUse() const override;
  void handle(const std::string& type, const nlohmann::json& body) override;
  void set(Phase p);
  void takeReceived(const nlohmann::json& body);
  // Drops the file job under way, if any; the new job's number.
  std::uint64_t nextJob();

  Options options_;
  bool receiveOutstanding_ = false;
  Subscription phaseWatch_;
  std::shared_ptr<std::atomic<std::uint64_t>> job_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  WeakPtrFactory<DropBridge> weak_{this};  // last member: posted blocks hold it
};

}  // namespace brim
