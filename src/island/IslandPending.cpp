// The island's views whose drawing is still to come: each returns what the
// island shows until then (nothing but the black outline).
#include "island/IslandView.h"

namespace brim {

ui::View IslandView::idleHome(ui::BuildContext&) { return ui::EmptyView(); }
ui::View IslandView::musicPlayer(ui::BuildContext&) { return ui::EmptyView(); }
ui::View IslandView::tabBar(ui::BuildContext&) { return ui::EmptyView(); }
void IslandView::generateGreeting(ui::BuildContext&) {}
void IslandView::triggerWave(ui::BuildContext&) {}

}  // namespace brim
