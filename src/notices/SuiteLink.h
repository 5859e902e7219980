#pragma once
// The channel to the maker's sibling applications: announces the program and
// the island's bottom edge, learns whether the wallpaper application draws its
// own volume and brightness overlays, and receives the messaging
// application's unread count and pokes.
//
// Main thread only.
#include "base/Published.h"
#include "platform/SuiteBus.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brim {

// The message names and the sibling identifiers.
namespace Suite {
inline constexpr const char* hello = "com.kavenor.suite.hello";
inline constexpr const char* wallpaper = "com.kavenor.suite.wallpaper";
inline constexpr const char* notch = "com.kavenor.suite.notch";
inline constexpr const char* parlorinUnread = "fr.dravo.Parlorin.nonLus";
inline constexpr const char* parlorinAsk = "fr.dravo.Parlorin.demande";
inline constexpr const char* parlorinPoke = "fr.dravo.Parlorin.poke";
inline constexpr const char* parlorinID = "fr.dravo.Parlorin";
inline constexpr const char* wallpaperID = "com.kavenor.veywallpaper";
}  // namespace Suite

class SuiteLink : public ObservableObject {
 public:
  explicit SuiteLink(SuiteBus& bus) : bus_(bus) {}
  SuiteLink(const SuiteLink&) = delete;
  SuiteLink& operator=(const SuiteLink&) = delete;

  std::function<void(int)> onParlorin;
  std::function<void(const std::string&)> onParlorinPoke;
  Published<bool> wallpaperVolume{this, false};
  Published<bool> wallpaperBrightness{this, false};

  // Observes the siblings and greets them. Called once.
  void start(std::uint32_t display);
  bool started() const { return started_; }
  std::uint32_t display() const { return display_; }

  // Records and announces the island's bottom edge (points down from the top
  // of the screen) when it moved by more than half a point.
  void update(double bottom);
  // Posts the notch message once a bottom edge is known.
  void announce(bool force = true);

  // The last announced bottom edge, none before the first.
  std::optional<double> lastBottom() const {
    return lastBottom_ < 0 ? std::nullopt : std::optional<double>(lastBottom_);
  }

 private:
  void received(const std::string& name, const SuiteInfo& info);
  void quit(const std::string& appID);

  SuiteBus& bus_;
  bool started_ = false;
  double lastBottom_ = -1;
  std::uint32_t display_ = 0;
  std::vector<Subscription> tokens_;
};

}  // namespace brim
