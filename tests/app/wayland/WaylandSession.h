#pragma once
// The program in a Wayland session as a user's desktop starts it: a headless
// sway with XWayland, the session's environment and no variable of ours,
// a full-screen window of a Wayland client below, a virtual mouse, keys
// from a virtual keyboard and pictures from the compositor itself. Each
// test runs on the path the program chooses there (layer-shell) and through
// XWayland forced, as it runs where the compositor offers no layer-shell
// (GNOME): the fixture's parameter, "layer-shell" or "xwayland".
#include "../screen/ScreenFixture.h"
#include "support/BuildPaths.h"
#include "support/CastPeer.h"
#include "support/Lines.h"
#include "support/Peers.h"
#include "support/Scratch.h"
#include "support/SwayServer.h"

#include <cairo.h>

#include <algorithm>
#include <optional>

namespace brim::test {

constexpr int kW = 1920, kMid = kW / 2;
const Rgb kBelow{48, 96, 160};  // the full-screen window's colour

// One pixel of a PNG the compositor wrote.
inline std::optional<Rgb> pixel(const std::string& png, int x, int y) {
  if (png.empty()) return std::nullopt;
  cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
  std::optional<Rgb> out;
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS && x < cairo_image_surface_get_width(s) &&
      y < cairo_image_surface_get_height(s)) {
    cairo_surface_flush(s);
    const unsigned char* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
    const uint32_t p = reinterpret_cast<const uint32_t*>(row)[x];
    out = Rgb{int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff)};
  }
  cairo_surface_destroy(s);
  return out;
}

// Neighbouring device pixels of a PNG that share a point at scale 2 (x
// and x + 1, x even) yet differ by more than half the range: only a picture
// drawn at scale 2 has such pairs. One drawn at scale 1 and stretched has
// the same pixel twice, or (filtered) neighbours at most half as far apart
// as the pixels they come from.
inline long sharpPairs(const std::string& png) {
  if (png.empty()) return -1;
  cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
  long pairs = -1;
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    pairs = 0;
    cairo_surface_flush(s);
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    auto grey = [&](int x, int y) {
      const uint32_t p = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s))[x];
      return int(((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff)) / 3;
    };
    for (int y = 0; y < h; ++y)
      for (int x = 0; x + 1 < w; x += 2) pairs += std::abs(grey(x, y) - grey(x + 1, y)) > 128;
  }
  cairo_surface_destroy(s);
  return pairs;
}

struct IslandWayland : ::testing::TestWithParam<std::string> {
  std::unique_ptr<SwayServer> sway;
  std::unique_ptr<VirtualPointer> mouse;
  std::unique_ptr<VirtualKeyboard> keys;
  std::unique_ptr<Lines> below;
  std::unique_ptr<Program> brimlet;
  std::string folder;

  virtual SwayServer::Options swayOptions() const { return {}; }

  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "brimlet-wayland-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    folder = testFolder() = tmpl;
    sway = std::make_unique<SwayServer>(swayOptions());
    ASSERT_TRUE(sway->running()) << sway->why();
    mouse = std::make_unique<VirtualPointer>(*sway, paths::kVirtualPointer);
    ASSERT_TRUE(mouse->ready());
    // Before any client: each binds the seat's keyboard as it starts.
    keys = std::make_unique<VirtualKeyboard>(*sway, paths::kVirtualKeyboard);
    ASSERT_TRUE(keys->ready());
    startBelow({});
    if (HasFatalFailure()) return;
    // The desktop's accessibility switch on, so the permission page has
    // only what the session decides to ask.
    run({"gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus", "--method",
         "org.freedesktop.DBus.Properties.Set", "org.a11y.Status", "IsEnabled", "<true>"});
  }
  // The full-screen window below (wayland_window.py with these arguments),
  // in place of the one there was; the pointer then rests over it.
  void startBelow(const std::vector<std::string>& arguments) {
    below.reset();
    auto env = sway->sessionEnv();
    env["GDK_BACKEND"] = "wayland";
    env["NO_AT_BRIDGE"] = "1";
    std::vector<std::string> argv{"/usr/bin/python3", paths::kWaylandWindow};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    below = std::make_unique<Lines>(argv, env, folder + "/below.err");
    ASSERT_TRUE(eventually([&] { return below->has("ready"); })) << "the window below never showed: see below.err";
    ASSERT_TRUE(mouse->move(kMid, 600));
  }
  void TearDown() override {
    if (HasFailure()) {
      // What the screen showed at the end, and what sway said.
      std::error_code ec;
      const std::string last = sway->shot(0, 0, kW, 1080, "last");
      if (!last.empty()) std::filesystem::copy_file(last, folder + "/last.png", ec);
      std::filesystem::copy_file(sway->log(), folder + "/sway.log", ec);
      if (below) {
        std::ofstream got(folder + "/below.out");
        for (const auto& line : below->seen) got << line << "\n";
      }
      std::cerr << "The test's files (the last screen, sway's log, what the window below got) stay in " << folder << "\n";
    }
    brimlet.reset();
    below.reset();
    keys.reset();
    mouse.reset();
    sway.reset();
    if (!HasFailure()) {
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
    }
    testFolder().clear();
  }

  // The program as the session's desktop entry starts it; the XWayland case
  // forces the path a compositor without layer-shell gets.
  void start(std::map<std::string, std::string> extra = {}) {
    auto env = sway->sessionEnv();
    env["BRIMLET_CONFIG_DIR"] = folder + "/config";
    env["XDG_DATA_HOME"] = folder + "/config/data";
    env["BRIMLET_TRACE"] = "shape";
    if (GetParam() == "xwayland") env["BRIMLET_WINDOW_PATH"] = "xwayland";
    for (auto& [k, v] : extra) env[k] = v;
    brimlet = std::make_unique<Program>(paths::kBrimlet, env);
    ASSERT_TRUE(eventually(programListening)) << "the program never finished its launch";
    const std::string says = GetParam() == "xwayland" ? "through XWayland" : "as a Wayland layer-shell surface";
    ASSERT_TRUE(eventually([&] {
      std::ifstream in(brimlet->errors);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      return text.find(says) != std::string::npos;
    })) << "the program did not say it shows " << says;
  }

  // The last cut of the island's window the trace gave, from line `from` on:
  // whether it shows something.
  std::optional<bool> shownAfter(std::size_t from, double* at = nullptr) const {
    std::optional<bool> shown;
    auto lines = traces(*brimlet);
    for (std::size_t i = from; i < lines.size(); ++i)
      if (lines[i].what.rfind("shape ", 0) == 0) {
        shown = lines[i].what != "shape 0 0 0 0";
        if (at) *at = lines[i].t;
      }
    return shown;
  }
  std::string said(const CastPeer& p) const {
    std::string out;
    for (const auto& l : p.said) out += "\n  " + l;
    return out;
  }
  std::optional<Rgb> at(int x, int y) const { return pixel(sway->shot(x, y, 1, 1, "probe"), 0, 0); }
  // The island's black, or the dark grey of a card on it.
  bool islandShowsAt(int x, int y) const {
    auto c = at(x, y);
    return c && c->r < 40 && c->g < 40 && c->b < 40;
  }
};

}  // namespace brim::test
