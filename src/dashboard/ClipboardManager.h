#pragma once
// The pasteboard history: newest first, at most 20 texts. Main thread only.
#include "base/Published.h"

#include <string>
#include <vector>

namespace brim {

class ClipboardManager : public ObservableObject {
 public:
  ClipboardManager() = default;
  Published<std::vector<std::string>> items{this, {}};
  void start() { started_ = true; }
  bool started() const { return started_; }

 private:
  bool started_ = false;
};

}  // namespace brim
