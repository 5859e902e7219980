#pragma once
// What the session's Wayland compositor offers, asked once over a connection
// of our own that is closed again. Blocks for one round trip; main thread,
// at start.
#include <string_view>

namespace brim {

// The wlroots protocol through which a program sees the clipboard without
// the keyboard (wlroots compositors, KDE; not GNOME).
inline constexpr std::string_view kDataControlInterface = "zwlr_data_control_manager_v1";

// Whether a global of this interface is offered; false without a compositor.
bool compositorOffers(std::string_view interface);

}  // namespace brim
