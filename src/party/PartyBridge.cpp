#include "party/PartyBridge.h"

#include <random>

namespace brim {

PartyBridge::PartyBridge(std::weak_ptr<SystemData> data, WebViewFactory& webViews, const std::string& serviceURL)
    : WebPageBridge(webViews, Page{pageURL(serviceURL, kPagePath), kChannel, WebViewConfig{}}), data_(std::move(data)) {}

std::string PartyBridge::gen() {
  static std::mt19937 engine{std::random_device{}()};
  return std::to_string(std::uniform_int_distribution<int>(100000, 999999)(engine));
}

void PartyBridge::host() { enter(gen(), "host", Phase::hosting); }

void PartyBridge::join(const std::string& roomCode) { enter(roomCode, "guest", Phase::joining); }

void PartyBridge::enter(const std::string& roomCode, const char* asMode, Phase asPhase) {
  std::string m = asMode;
  later([this, roomCode, m, asPhase] {
    code = roomCode;
    mode = m;
    phase = asPhase;
  });
  run([this, script = "veyParty.join(" + js(roomCode) + ")"] { webView().evaluate(script); });
}

void PartyBridge::pageReady() {
  if (*phase == Phase::loading) phase = Phase::idle;
}

}  // namespace brim
