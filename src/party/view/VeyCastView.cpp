#include "party/view/VeyCastView.h"

namespace brim {

ui::View VeyCastView::body() const { return ui::EmptyView().frame(size_.width, size_.height); }

}  // namespace brim
