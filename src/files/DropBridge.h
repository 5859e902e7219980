#pragma once
// The web drop page's bridge: the page moves one file between two devices
// paired by a code. Its page loads at once, hidden in the island.
// Main thread only.
#include "base/Published.h"
#include "platform/WebPageBridge.h"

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

  // serviceURL: the drop web service's base URL (a setting).
  DropBridge(WebViewFactory& webViews, const std::string& serviceURL);

  Published<Phase> phase{this, Phase::of(Phase::Kind::loading)};
  Published<std::optional<std::string>> lastReceivedURL{this, std::nullopt};  // a file URL

 private:
  void pageReady() override;
};

}  // namespace brim
