// The home tab's transitions frame by frame, from the laid-out tree: while
// the player gives way to the idle home (a pause, a file dragged over) or
// comes back (a play), every tab button shows once, and no text that is
// whole before and after is cut on the way.
#include "IslandFixture.h"

#include "ui/Node.h"
#include "ui/RenderCache.h"

#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>

using namespace brim;
using namespace brim::test;
using namespace brim::ui;

namespace {

MusicInfo homeTrack(bool playing) { return MusicInfo{playing, "Nuit étoilée", "Les Rêveurs", "Spotify", std::nullopt, 61, 240}; }

// Each text under a node, and whether it is cut: set narrower than its one
// line needs (a shrunk or ellipsized line).
std::multimap<std::string, bool> textsCutUnder(Node* n, RenderCache& cache) {
  std::multimap<std::string, bool> out;
  std::function<void(Node&)> walk = [&](Node& c) {
    if (auto* t = dynamic_cast<TextNode*>(&c)) {
      if (!t->text().empty() && t->frame().width > 0)
        out.emplace(t->text(), t->frame().width + 0.5 < t->sizeThatFits(Proposal::ideal(), cache).width);
    }
    c.forEachChild(walk);
  };
  if (n) walk(*n);
  return out;
}

// Whole wherever it shows in one frame.
bool wholeWhereShown(const std::multimap<std::string, bool>& texts, const std::string& text) {
  auto [lo, hi] = texts.equal_range(text);
  for (auto it = lo; it != hi; ++it)
    if (it->second) return false;
  return true;
}

enum class Change { pause, play, dragOver };

struct HomeCase {
  const char* name;
  bool playing;     // before the change
  bool petAndBattery;
  Change change;
  const char* whole;  // a text whole at the ends, so watched on the way
};

const HomeCase kHomeCases[] = {
    {"pauseFromThePlayer", true, false, Change::pause, "Dernières notifications"},
    {"playFromTheIdleHome", false, false, Change::play, "Assistant IA"},
    {"pauseWithThePetTabAndTheBattery", true, true, Change::pause, "Tout effacer"},
    {"fileDraggedOverThePlayer", true, true, Change::dragOver, "Dépose ton fichier"},
};

struct HomeTransition : IslandFixture, ::testing::WithParamInterface<HomeCase> {};

TEST_P(HomeTransition, EveryTabShowsOnceAndNoTextIsCutOnTheWay) {
  const HomeCase& c = GetParam();
  model->notices.pushNotif("Tâche terminée");
  model->notices.push(notice(VeyNotif::Source::mail, "Courrier", "Réunion demain à 10 h"));
  model->data.music = homeTrack(c.playing);
  std::vector<const char*> tabs{"tab.home", "tab.dashboard", "tab.drop", "tab.cast", "tab.party"};
  if (c.petAndBattery) {
    model->friendBridge.tavoli = FriendBridge::Friend{"Léa", "L1"};
    model->friendBridge.tavoliFoyer = "jeton-de-test-0123456789";
    model->data.battery = BatteryInfo{64, false};
    tabs.insert(tabs.end(), {"tab.nuvelo", "battery"});
  }
  model->island.expanded = true;
  auto h = host({kHostW, kHostH}, 2);
  settle(*h, 3);
  ASSERT_EQ(model->island.homePlayer(), c.playing);
  auto texts = [&] { return textsCutUnder(h->find("island"), h->host().cache()); };
  const auto first = texts();

  switch (c.change) {
    case Change::pause: model->data.music = homeTrack(false); break;
    case Change::play: model->data.music = homeTrack(true); break;
    case Change::dragOver: model->island.dropHover = true; break;
  }
  const char* renders = std::getenv("BRIMLET_TEST_RENDERS");
  std::vector<std::multimap<std::string, bool>> frames;
  for (int n = 0; n <= 30; ++n) {  // a second, at 30 frames a second
    h->update();
    SCOPED_TRACE("frame " + std::to_string(n));
    for (const char* tab : tabs) EXPECT_EQ(h->count(tab), 1) << tab;
    EXPECT_LE(h->count("tab.music"), 1);
    frames.push_back(texts());
    if (renders) h->render().writePng(std::string(renders) + "/home-" + c.name + "-" + std::to_string(n) + ".png");
    advance(1.0 / 30);
  }
  settle(*h, 2);  // the player's bars move on for good: settled is enough
  EXPECT_EQ(h->count("player"), c.change == Change::play ? 1 : 0);
  EXPECT_EQ(h->count("idleHome"), c.change == Change::play ? 0 : 1);
  const auto last = texts();

  // Whole at the ends where it shows (and shown at one of them at least):
  // whole in every frame between.
  std::set<std::string> watched;
  for (const auto* end : {&first, &last})
    for (const auto& [text, cut] : *end)
      if (wholeWhereShown(first, text) && wholeWhereShown(last, text)) watched.insert(text);
  EXPECT_TRUE(watched.count(c.whole));
  for (std::size_t i = 0; i < frames.size(); ++i)
    for (const auto& [text, cut] : frames[i]) EXPECT_FALSE(cut && watched.count(text)) << "\"" << text << "\" cut in frame " << i;
}

INSTANTIATE_TEST_SUITE_P(Home, HomeTransition, ::testing::ValuesIn(kHomeCases),
                         [](const ::testing::TestParamInfo<HomeCase>& info) { return std::string(info.param.name); });

}  // namespace
