#include "dashboard/view/DashboardView.h"

namespace brim {

ui::View DashboardView::body() const { return ui::EmptyView().frame(size_.width, size_.height); }

}  // namespace brim
