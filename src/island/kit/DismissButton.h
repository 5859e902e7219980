#pragma once
// The round cross that dismisses one notice row; it brightens under the
// pointer at once (no animation).
#include "ui/View.h"

#include <functional>

namespace brim {

struct DismissButton {
  std::function<void()> action;
  ui::View body() const;
};

}  // namespace brim
