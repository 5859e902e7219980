#include "island/views/VolumeOverlay.h"

#include <algorithm>
#include <cmath>

namespace brim {

using namespace ui;

const char* VolumeOverlay::volumeIcon(float level) {
  if (level <= 0.001f) return "speaker.slash.fill";
  if (level < 0.34f) return "speaker.wave.1.fill";
  if (level < 0.67f) return "speaker.wave.2.fill";
  return "speaker.wave.3.fill";
}

View VolumeOverlay::row(double width) const {
  const bool volume = level_ == Level::volume;
  double level = volume ? double(volume_) : double(brightness_);
  if (!std::isfinite(level)) level = 0;
  level = std::clamp(level, 0.0, 1.0);
  const char* symbol = volume ? volumeIcon(volume_) : "sun.max.fill";
  // The bar takes what the symbol, the spacing and the padding leave.
  const double bar = std::max(0.0, width - 2 * 14 - 16 - 8);
  View fill = Capsule(Color::white()).frame(std::max(5.0, bar * level), 5).tag("hud.fill");
  // A new symbol replaces the old one: the old shrinks away fading while the
  // new one grows in, with the level's spring.
  View icon = ZStack({Symbol(symbol, 11, Color::white())
                          .accessibilityLabel(symbol)
                          .id(symbol)
                          .transition(Transition::scale(0.5).combined(Transition::opacity()))
                          .tag("hud.symbol.image")})
                  .frame(16, std::nullopt)
                  .tag("hud.symbol");
  return HStack({icon,
                 ZStack({Capsule(Color::white(0.16)).frame(bar, 5), fill}, Alignment::leading()).tag("hud.bar")},
                8)
      .padding(EdgeInsets::horizontal(14))
      .frame(width, std::nullopt)
      .animation(Animation::springy(0.32, 0.72), volume_)
      .animation(Animation::springy(0.32, 0.72), brightness_)
      .tag("hud");
}

View VolumeOverlay::body(double notchW, double notchH) const {
  return VStack({Spacer(0).frame(std::nullopt, notchH), row(notchW).frame(std::nullopt, 30)}, 0).frame(notchW, notchH + 30);
}

}  // namespace brim
