#pragma once
// The island's root view over a real AppModel built on fake platform
// services, in virtual time, drawn by a test host.
#include "app/AppModel.h"
#include "base/ManualQueue.h"
#include "island/AppIcons.h"
#include "island/IslandView.h"
#include "platform/AppIconLookup.h"
#include "support/FakeAppPlatform.h"
#include "ui/TestHost.h"

#include <gtest/gtest.h>

#include <memory>

namespace brim::test {

struct IslandFixture : ::testing::Test, FakeAppPlatform {
  ManualQueue queue;
  ScopedMainQueue scope{queue};
  FakeScreens screens;
  std::shared_ptr<FakeAppIconLookup> icons = std::make_shared<FakeAppIconLookup>();
  std::shared_ptr<AppModel> model;
  std::unique_ptr<IslandView> view;

  static constexpr double kHostW = 600, kHostH = 320;

  void SetUp() override {
    screens.list.push_back({{0, 0, 1728, 1117}, 32, std::nullopt, std::nullopt, 1, "built-in"});
    screens.pointer = {300, 700};
    AppIcons::shared().configure(icons, AppIdentifiers());
    FriendBridge::shared().myName = "";
    FriendBridge::shared().tavoli = std::nullopt;
    FriendBridge::shared().tavoliFoyer = std::nullopt;
    AutoUpdater::shared().updateAvailable = std::nullopt;
    AutoUpdater::shared().isUpdating = false;
    model = AppModel::create(platform());
    model->notchW = 180;
    model->notchH = 32;
    view = std::make_unique<IslandView>(*model, model->data, model->castBridge, screens);
  }
  void TearDown() override {
    view.reset();
    model.reset();
    AppIcons::shared().configure(nullptr, AppIdentifiers());
  }

  // A test host that rebuilds on what the island observes, for as long as it lives.
  struct ObservedHost : ui::TestHost {
    using ui::TestHost::TestHost;
    std::vector<Subscription> sinks;
  };
  std::unique_ptr<ObservedHost> host(Size size = {kHostW, kHostH}, double scale = 1) {
    auto h = std::make_unique<ObservedHost>([this](ui::BuildContext& c) { return view->body(c); }, size, scale);
    h->sinks = view->observe(h->host());
    return h;
  }
  // Lets springs and transitions settle, then draws.
  const ui::Bitmap& settle(ui::TestHost& h, double seconds = 2) {
    for (int i = 0; i < int(seconds * 60); ++i) {
      queue.advance(Seconds(1.0 / 60));
      h.update();
    }
    return h.render();
  }
  // The island's left edge in the host (it hangs centred from the top).
  double islandX(double width) const { return (kHostW - width) / 2; }

  void advance(double seconds) { queue.advance(Seconds(seconds)); }
  VeyNotif notice(VeyNotif::Source s, std::string title, std::string body = "b") {
    return VeyNotif(s, std::move(title), std::move(body));
  }
  static IconPixels solidIcon(std::uint32_t argb, int side = 96) {
    IconPixels px;
    px.width = px.height = side;
    px.argb.assign(std::size_t(side) * side, argb);
    return px;
  }
};

inline bool black(ui::Rgba8 p) { return p.a > 250 && p.r < 8 && p.g < 8 && p.b < 8; }
inline bool clear(ui::Rgba8 p) { return p.a < 5; }

}  // namespace brim::test
