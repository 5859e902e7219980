// A switch between two tabs frame by frame, from the laid-out tree: the tab
// buttons and the pieces of the tab coming in stand where they settle from
// the first frame, whatever the tab going out showed in their place.
#include "IslandFixture.h"

#include "support/Scratch.h"

#include <map>
#include <string>
#include <vector>

using namespace brim;
using namespace brim::test;
using namespace brim::ui;

namespace {

struct SwitchCase {
  const char* name;
  AppView from, to;
  std::vector<const char*> pieces;  // of the tab coming in
};

const SwitchCase kSwitches[] = {
    {"homeToDrop", AppView::home, AppView::drop, {"drop.airdrop", "drop.shelf", "drop.veydrop", "drop.tile"}},
    {"homeToDashboard", AppView::home, AppView::dashboard, {"dashboard.left", "dashboard.right"}},
    {"dropToHome", AppView::drop, AppView::home, {"mascot", "friendsPanel"}},
};

struct TabSwitch : IslandFixture, ::testing::WithParamInterface<SwitchCase> {
  test::Scratch scratch;

  void SetUp() override {
    IslandFixture::SetUp();
    IslandInputs in = inputs(*model, screens);
    in.shelf = &model->shelf;
    view = std::make_unique<IslandView>(in);
  }
};

TEST_P(TabSwitch, TheTabButtonsAndTheNewTabsPiecesStandStillFromTheFirstFrame) {
  const SwitchCase& c = GetParam();
  model->shelf.add({"file://" + scratch.write("carte.txt", "c")});
  model->island.expanded = true;
  const std::vector<const char*> tabs{"tab.home", "tab.dashboard", "tab.drop", "tab.cast", "tab.party"};
  std::vector<const char*> watched = tabs;
  watched.insert(watched.end(), c.pieces.begin(), c.pieces.end());

  // Where each settles on the tab coming in.
  model->island.view = c.to;
  auto h = host();
  settle(*h, 3);
  std::map<std::string, Rect> settled;
  for (const char* tag : watched) {
    ASSERT_EQ(h->count(tag), 1) << tag;
    settled[tag] = h->frame(tag);
  }

  model->island.view = c.from;
  settle(*h, 3);
  model->island.view = c.to;
  for (int n = 0; n <= 30; ++n) {  // a second, at 30 frames a second
    h->update();
    SCOPED_TRACE("frame " + std::to_string(n));
    for (const char* tag : watched) {
      ASSERT_EQ(h->count(tag), 1) << tag;
      const Rect r = h->frame(tag), want = settled[tag];
      EXPECT_NEAR(r.x, want.x, 0.5) << tag;
      EXPECT_NEAR(r.width, want.width, 0.5) << tag;
    }
    advance(1.0 / 30);
  }
}

INSTANTIATE_TEST_SUITE_P(Tabs, TabSwitch, ::testing::ValuesIn(kSwitches),
                         [](const ::testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

}  // namespace
