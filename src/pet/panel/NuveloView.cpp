#include "pet/panel/NuveloView.h"

namespace brim {

ui::View NuveloView::body() const { return ui::EmptyView().frame(size_.width, size_.height); }

}  // namespace brim
