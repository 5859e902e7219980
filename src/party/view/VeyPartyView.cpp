#include "party/view/VeyPartyView.h"

namespace brim {

ui::View VeyPartyView::body() const { return ui::EmptyView().frame(size_.width, size_.height); }

}  // namespace brim
