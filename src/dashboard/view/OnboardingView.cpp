#include "dashboard/view/OnboardingView.h"

namespace brim {

ui::View OnboardingView::body() const { return ui::EmptyView().frame(size_.width, size_.height); }

}  // namespace brim
