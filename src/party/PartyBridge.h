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

 private:
  void pageReady() override;
  std::weak_ptr<SystemData> data_;
};

}  // namespace brim
