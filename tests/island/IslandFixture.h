#pragma once
// The island's root view over a real composition root built on fake
// platform services, in virtual time, drawn by a test host.
#include "app/AppRoot.h"
#include "base/ManualQueue.h"
#include "island/kit/AppIcons.h"
#include "island/views/IslandView.h"
#include "island/views/NoticeList.h"
#include "platform/AppIconLookup.h"
#include "support/FakeAppPlatform.h"
#include "ui/TestHost.h"

#include <gtest/gtest.h>

#include <memory>

namespace brim::test {

struct IslandFixture : ::testing::Test, FakeAppPlatform {
  ManualQueue queue;
  ScopedMainQueue scope{queue};
  EndsRequests ends{http};
  FakeScreens screens;
  std::shared_ptr<AppRoot> model;
  std::unique_ptr<IslandView> view;

  static constexpr double kHostW = 600, kHostH = 320;

  void SetUp() override {
    screens.list.push_back({{0, 0, 1728, 1117}, 32, std::nullopt, std::nullopt, 1, "built-in", std::nullopt});
    screens.pointer = {300, 700};
    model = AppRoot::create(platform());
    model->island.notchW = 180;
    model->island.notchH = 32;
    view = std::make_unique<IslandView>(inputs(*model, screens));
  }
  void TearDown() override {
    view.reset();
    model.reset();
  }
  // What the program hands the island, from the root.
  static IslandInputs inputs(AppRoot& r, const Screens& screens) {
    return IslandInputs{r.island, r.notices, r.data, r.sysObs, r.castBridge, r.dropBridge, r.updater, r.friendBridge,
                        r.icons, screens, [&r]() -> PartyBridge& { return r.partyBridge(); },
                        [&r] { return r.partyBridgeIfCreated(); }, &r.clipboard, nullptr, &r.pet()};
  }

  // The home tab's notice list over the model's notices, as the island builds it.
  NoticeList noticeList() {
    NoticeQueue* q = &model->notices;
    return NoticeList(*q->notifications, queue.wallNow(), view->accent(),
                      NoticeActions{[q] { q->clearNotifications(); }, [q](const VeyNotif& n) { q->dismiss(n); },
                                    [q](const VeyNotif& n) { q->open(n); }},
                      model->icons, screens);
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
