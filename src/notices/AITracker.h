#pragma once
// Notices when an AI assistant finishes a generation. Main thread only.
#include <functional>
#include <string>

namespace brim {

class AITracker {
 public:
  std::function<void(const std::string&)> onFinish;
  void start() { started_ = true; }
  bool started() const { return started_; }

 private:
  bool started_ = false;
};

}  // namespace brim
