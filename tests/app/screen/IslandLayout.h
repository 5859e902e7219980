#pragma once
// Where the program's island puts a tagged piece on the test's screen: the
// same island view laid out over doubles, in the state the program shows.
#include "ScreenFixture.h"

#include "app/AppRoot.h"
#include "base/ManualQueue.h"
#include "island/views/IslandView.h"
#include "support/FakeAppPlatform.h"
#include "ui/TestHost.h"

namespace brim::test {

// Where a tagged piece of the expanded island stands on the screen, the
// island held open on the home by the musicx demo (hanging from the top
// centre), then put in the test's state.
inline Point onScreen(const std::string& tag, const std::function<void(AppRoot&)>& state) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  struct Platform : FakeAppPlatform {} fakes;
  EndsRequests ends{fakes.http};
  FakeScreens screens;
  screens.list.push_back({{0, 0, 1728, 1117}, 0, std::nullopt, std::nullopt, 1, "screen", std::nullopt});
  auto root = AppRoot::create(fakes.platform());
  root->data.music = MusicInfo{true, "Titre de test", "Artiste", "Music", std::nullopt, 62, 214};
  root->island.view = AppView::home;
  root->island.expanded = true;
  state(*root);
  IslandView view(IslandInputs{root->island, root->notices, root->data, root->sysObs, root->castBridge, root->dropBridge,
                               root->updater, root->friendBridge, root->icons, screens,
                               [&]() -> PartyBridge& { return root->partyBridge(); },
                               [&] { return root->partyBridgeIfCreated(); }, nullptr, nullptr, nullptr, &root->shelf});
  ui::TestHost host([&](ui::BuildContext& c) { return view.body(c); }, {1728, 400});
  // Rebuilt on what the island observes, as the program's host is (a room
  // entered shows a turn later).
  auto sinks = view.observe(host.host());
  auto frames = [&](int n) {
    for (int i = 0; i < n; ++i) {
      queue.advance(Seconds(1.0 / 60));
      host.update();
    }
  };
  // The playing track first opens the player; the demo then asks for the home.
  frames(10);
  root->island.showPlayer = false;
  frames(120);
  Rect r = host.frame(tag);
  EXPECT_GT(r.width, 0) << tag;
  return {r.x + r.width / 2, r.y + r.height / 2};
}

inline void clickAt(Point p) {
  ScreenFixture::pointer(int(p.x), int(p.y));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  run({"xdotool", "click", "1"});
}

}  // namespace brim::test
