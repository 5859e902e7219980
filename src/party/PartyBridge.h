#pragma once
// The listening party page's bridge. It is made on first use and its page
// then runs, hidden in the island, for the life of the process.
// Main thread only.
#include "base/Published.h"
#include "platform/WebPageBridge.h"

#include <memory>
#include <string>

namespace brim {

class SystemData;

class PartyBridge : public ObservableObject, public WebPageBridge {
 public:
  enum class Phase { idle, loading, hosting, joining, connected, error };

  static constexpr const char* kPagePath = "/brimlet-party-bridge.html";
  static constexpr const char* kChannel = "veyParty";

  // serviceURL: the party web service's base URL (a setting).
  PartyBridge(std::weak_ptr<SystemData> data, WebViewFactory& webViews, const std::string& serviceURL);

  Published<Phase> phase{this, Phase::loading};
  Published<std::string> code{this, ""};
  Published<int> members{this, 0};
  Published<std::string> mode{this, ""};

  // Opens a room as host under a new code; code, mode and phase change on a
  // later turn, and the page joins the room once it is ready.
  void host();
  // Enters the room of that code as a guest, in the same way.
  void join(const std::string& roomCode);
  // A room code: six digits, 100000 to 999999.
  static std::string gen();

 private:
  void pageReady() override;
  void enter(const std::string& roomCode, const char* asMode, Phase asPhase);
  std::weak_ptr<SystemData> data_;
};

}  // namespace brim
