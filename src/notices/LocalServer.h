#pragma once
// The local notify endpoint. Main thread only.
#include <functional>
#include <string>

namespace brim {

class LocalServer {
 public:
  std::function<void(const std::string&)> onNotify;
  void start() { started_ = true; }
  bool started() const { return started_; }

 private:
  bool started_ = false;
};

}  // namespace brim
