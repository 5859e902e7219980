#include "platform/wayland/WaylandGlobals.h"

#include <wayland-client.h>

#include <string>

namespace brim {
namespace {

struct Wanted {
  std::string_view interface;
  bool offered = false;
};

void onWantedGlobal(void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
  auto* w = static_cast<Wanted*>(data);
  if (interface && w->interface == interface) w->offered = true;
}
void onWantedGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kWantedRegistry{&onWantedGlobal, &onWantedGlobalRemove};

}  // namespace

bool compositorOffers(std::string_view interface) {
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return false;
  Wanted wanted{interface};
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kWantedRegistry, &wanted);
  wl_display_roundtrip(display);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return wanted.offered;
}

}  // namespace brim
