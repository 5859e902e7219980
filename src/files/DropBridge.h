#pragma once
// The web drop page's bridge. Main thread only.
#include "base/Published.h"

namespace brim {

class DropBridge : public ObservableObject {
 public:
  DropBridge() = default;
};

}  // namespace brim
