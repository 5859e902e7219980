// The cast layer and the hidden bridge views.
#include "island/IslandView.h"

namespace brim {

ui::View IslandView::castLayer(ui::BuildContext&) { return ui::EmptyView(); }

ui::View IslandView::bridgesLayer(ui::BuildContext&) { return ui::EmptyView(); }

}  // namespace brim
