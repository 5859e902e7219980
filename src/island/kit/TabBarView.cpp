#include "island/kit/TabBarView.h"

#include "island/kit/BatteryGlyph.h"

#include <string>

namespace brim {

using namespace ui;

namespace {

// The symbol of a tab button, padded 5 points, all of it clickable.
View tabLabel(const char* symbol, Color color) { return Symbol(symbol, 14, color).padding(5).contentShape(Shape::rect()); }

Color litColor(bool lit) { return Color::white(lit ? 1 : 0.45); }

}  // namespace

View TabBarView::homeButton() const {
  IslandState* island = &island_;
  const bool lit = *island_.view == AppView::home && !island_.homePlayer();
  return Button([island] {
           island->view = AppView::home;
           island->showPlayer = false;
         },
         [lit](const ButtonState&) { return tabLabel("house.fill", litColor(lit)); })
      .help("Accueil : amis et notifications")
      .tag("tab.home");
}

View TabBarView::tbButton(const char* symbol, AppView view) const {
  IslandState* island = &island_;
  const bool lit = *island_.view == view;
  return Button([island, view] { island->view = view; }, [symbol, lit](const ButtonState&) { return tabLabel(symbol, litColor(lit)); });
}

View TabBarView::body() const {
  IslandState* island = &island_;
  // Every item keeps its own identity: the music button coming or going
  // must not shift the others onto their neighbours' places, which would
  // fade each out and in again (the trailing group shown twice meanwhile).
  std::vector<View> row{homeButton().id("home")};
  if (island_.playing()) {
    const bool lit = *island_.view == AppView::home && *island_.showPlayer;
    const Color color = lit ? accent_ : litColor(false);
    row.push_back(Button([island] {
                    island->view = AppView::home;
                    island->showPlayer = true;
                  },
                  [color](const ButtonState&) { return tabLabel("waveform", color); })
                      .help("Musique en cours")
                      .tag("tab.music")
                      .id("music")
                      .transition(Transition::scale(0.6).combined(Transition::opacity())));
  }
  row.push_back(tbButton("square.grid.2x2.fill", AppView::dashboard).tag("tab.dashboard").id("dashboard"));
  row.push_back(tbButton("paperplane.fill", AppView::drop).tag("tab.drop").id("drop"));
  if (petButton_) row.push_back(petButton_->id("pet"));
  row.push_back(Spacer().id("space"));

  std::vector<View> trailing{tbButton("play.rectangle.fill", AppView::cast).tag("tab.cast").id("cast"),
                             tbButton("music.note", AppView::party).tag("tab.party").id("party")};
  if (dropHint_ == DropHint::shown)
    trailing.push_back(Text("Lâcher ici", TextStyle{Font::system(10, Font::semibold), accent_}).tag("tab.dropHint").id("dropHint"));
  if (battery_)
    trailing.push_back(BatteryGlyph(battery_->percent, battery_->charging).body().padding(EdgeInsets{0, 4, 0, 0}).id("battery"));
  // The group is sized before the flexible space: offered only a share of
  // the row beside it, the drop hint would lose its letters in a full row.
  row.push_back(HStack(std::move(trailing), 8).layoutPriority(1).id("trailing"));

  return HStack(std::move(row), 16).padding(EdgeInsets{11, 18, 0, 14}).tag("tabBar");
}

}  // namespace brim
