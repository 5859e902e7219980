#include "files/view/VeyDropView.h"

namespace brim {

ui::View VeyDropView::body() const { return ui::EmptyView().frame(size_.width, size_.height); }

}  // namespace brim
