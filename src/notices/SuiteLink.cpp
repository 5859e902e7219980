/*
 * Translates between suite bus messages and the island's state. start() subscribes and then posts
 * the greeting and the request for the unread count; from then on received() and quit() update the
 * published flags or call the callbacks. update() feeds the bottom edge, which announce() posts
 * when it moves and again whenever a sibling says hello.
 */
#include "notices/SuiteLink.h"

#include "base/MainQueue.h"

#include <cmath>
#include <algorithm>
#include <limits>

namespace brim {
namespace {

// Accepts a flag sent as a bool or a number; a missing key, a text or a NaN reads as false.
bool readBool(const SuiteInfo& info, const char* key) {
  auto it = info.find(key);
  if (it == info.end()) return false;
  if (auto b = std::get_if<bool>(&it->second)) return *b;
  if (auto i = std::get_if<std::int64_t>(&it->second)) return *i != 0;
  if (auto d = std::get_if<double>(&it->second)) return *d != 0 && !std::isnan(*d);
  return false;
}

// A number's integer value, saturated to int; none for a text or a NaN.
std::optional<int> readCount(const SuiteInfo& info, const char* key) {
  auto it = info.find(key);
  if (it == info.end()) return std::nullopt;
  constexpr double lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
  // Clamped before narrowing: 3,000,000,000 becomes 2,147,483,647 instead of wrapping.
  if (auto i = std::get_if<std::int64_t>(&it->second)) return int(std::clamp<std::int64_t>(*i, INT32_MIN, INT32_MAX));
  if (auto d = std::get_if<double>(&it->second)) {
    // Clamping would let a NaN through, and converting one to int is undefined.
    if (std::isnan(*d)) return std::nullopt;
    return int(std::clamp(std::trunc(*d), lo, hi));
  }
  if (auto b = std::get_if<bool>(&it->second)) return *b ? 1 : 0;
  return std::nullopt;
}

}  // namespace

void SuiteLink::start(std::uint32_t display) {
  BRIM_ASSERT_MAIN();
  if (started_) return;
  started_ = true;
  display_ = display;
  // Raw `this` below: the subscriptions live in tokens_ and end with the link.
  tokens_.push_back(bus_.observe([this](const std::string& name, const SuiteInfo& info) { received(name, info); }));
  // Both subscriptions exist before the posts below, so that an answer finds its handler.
  tokens_.push_back(
      bus_.observeQuit({Suite::wallpaperID, Suite::parlorinID}, [this](const std::string& id) { quit(id); }));
  bus_.post(Suite::hello, {{"app", std::string("brimlet")}});
  bus_.post(Suite::parlorinAsk, {});
}

void SuiteLink::received(const std::string& name, const SuiteInfo& info) {
  if (name == Suite::wallpaper) {
    wallpaperVolume = readBool(info, "volume");
    wallpaperBrightness = readBool(info, "brightness");
  } else if (name == Suite::hello) {
    announce(true);
  } else if (name == Suite::parlorinUnread) {
    auto n = readCount(info, "nombre");
    // An unreadable count leaves the last one standing; a negative one is reported as 0.
    if (n && onParlorin) onParlorin(std::max(0, *n));
  } else if (name == Suite::parlorinPoke) {
    if (!onParlorinPoke) return;
    auto it = info.find("de");
    const std::string* de = it == info.end() ? nullptr : std::get_if<std::string>(&it->second);
    // A poke whose sender is missing or not a text still goes through, with an empty name.
    onParlorinPoke(de ? *de : std::string());
  }
}

// An application that has quit can send no correction, so its last state is reset here.
void SuiteLink::quit(const std::string& appID) {
  if (appID == Suite::wallpaperID) {
    wallpaperVolume = false;
    wallpaperBrightness = false;
  } else if (appID == Suite::parlorinID) {
    if (onParlorin) onParlorin(0);
  }
}

void SuiteLink::announce(bool) {
  // A negative value means that no edge is known yet.
  if (lastBottom_ < 0) return;
  bus_.post(Suite::notch, {{"bottom", lastBottom_}, {"display", std::int64_t(display_)}});
}

void SuiteLink::update(double bottom) {
  if (!std::isfinite(bottom)) return;
  // Measured against the last announced edge, so small moves add up: from 100, 100.4 is held back
  // and 100.6 is posted.
  if (std::fabs(bottom - lastBottom_) > 0.5) {
    lastBottom_ = bottom;
    announce(true);
  }
}

}  // namespace brim
