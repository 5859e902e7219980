/*
 * Asks the compositor over a short-lived connection of its own, opened and closed within each
 * call, so nothing outlives the answer. The callbacks run only while a roundtrip waits, and write
 * through their data pointer into a struct on the caller's stack. Asking for one interface takes a
 * single roundtrip; listing the outputs takes two, since each output is bound during the first and
 * describes itself during the second.
 */
#include "platform/wayland/WaylandGlobals.h"

#include <wayland-client.h>

#include <string>
#include <utility>
#include <vector>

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

// Each output's events fill its facts; anything may come in any number.
struct Outputs {
  std::vector<std::pair<wl_output*, OutputFacts>> seen;
  // Found by proxy at every event: a pointer into `seen` kept as listener data would dangle once a
  // later emplace_back moved the vector's storage.
  OutputFacts* facts(wl_output* o) {
    for (auto& [out, f] : seen)
      if (out == o) return &f;
    return nullptr;
  }
};
void onGeometry(void* data, wl_output* o, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char*, const char*,
                int32_t transform) {
  if (OutputFacts* f = static_cast<Outputs*>(data)->facts(o)) {
    f->x = x;
    f->y = y;
    f->transform = transform;
  }
}
void onMode(void* data, wl_output* o, uint32_t flags, int32_t width, int32_t height, int32_t) {
  // An output may list several modes: 1920x1080 without the flag, then 2560x1440 with it, leaves
  // 2560x1440.
  if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
  if (OutputFacts* f = static_cast<Outputs*>(data)->facts(o)) {
    f->pixelWidth = width;
    f->pixelHeight = height;
  }
}
void onDone(void*, wl_output*) {}
void onScale(void* data, wl_output* o, int32_t scale) {
  if (OutputFacts* f = static_cast<Outputs*>(data)->facts(o)) f->scale = scale;
}
void onText(void*, wl_output*, const char*) {}
const wl_output_listener kOutput{&onGeometry, &onMode, &onDone, &onScale, &onText, &onText};

void onOutputGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  auto* outputs = static_cast<Outputs*>(data);
  // The scale came with version 2; a compositor may announce any number of outputs.
  if (!interface || std::string_view(interface) != wl_output_interface.name || version < 2 || outputs->seen.size() >= 64)
    return;
  // Bound at 2 even if the compositor announces 4, so the name and description events of version 4
  // never come and onText only fills their slots.
  auto* o = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 2));
  outputs->seen.emplace_back(o, OutputFacts{});
  wl_output_add_listener(o, &kOutput, outputs);
}
const wl_registry_listener kOutputRegistry{&onOutputGlobal, &onWantedGlobalRemove};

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

std::vector<OutputFacts> compositorOutputs() {
  std::vector<OutputFacts> out;
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return out;
  Outputs outputs;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kOutputRegistry, &outputs);
  // The globals, then each output's facts.
  wl_display_roundtrip(display);
  // The binds go out while the first roundtrip's events are handled, behind its sync request, so
  // the outputs' events are sure to be in only after this one.
  wl_display_roundtrip(display);
  for (auto& [o, f] : outputs.seen) {
    out.push_back(f);
    wl_output_destroy(o);
  }
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return out;
}

}  // namespace brim
