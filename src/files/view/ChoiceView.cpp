#include "files/view/ChoiceView.h"

namespace brim {

ui::View ChoiceView::body() const { return ui::EmptyView().frame(size_.width, size_.height); }

}  // namespace brim
