#pragma once
// What the session's Wayland compositor offers, asked once over a connection
// of our own that is closed again. Blocks for one round trip; main thread,
// at start.
#include <string_view>
#include <vector>

namespace brim {

// The wlroots protocol through which a program sees the clipboard without
// the keyboard (wlroots compositors, KDE; not GNOME).
inline constexpr std::string_view kDataControlInterface = "zwlr_data_control_manager_v1";

// Whether a global of this interface is offered; false without a compositor.
bool compositorOffers(std::string_view interface);

// An output as the compositor announces it: its place in the layout, its
// current mode in pixels, its integer scale and transform (wl_output).
struct OutputFacts {
  int x = 0, y = 0;
  int pixelWidth = 0, pixelHeight = 0;
  int scale = 1;
  int transform = 0;
};
// The outputs announced; empty without a compositor.
std::vector<OutputFacts> compositorOutputs();

}  // namespace brim
