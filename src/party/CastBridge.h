#pragma once
// The web cast page's bridge. Main thread only.
#include "base/Published.h"

#include <string>

namespace brim {

class CastBridge : public ObservableObject {
 public:
  enum class Phase { idle, loading, waiting, connecting, connected, live, reconnecting, error };
  CastBridge() = default;
  Published<Phase> phase{this, Phase::idle};
  Published<std::string> code{this, ""};
  // A watched screen is coming in.
  bool watching() const { return *phase == Phase::connected || *phase == Phase::live; }
  void stop() {
    code = "";
    phase = Phase::idle;
  }
};

}  // namespace brim
