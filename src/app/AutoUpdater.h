#pragma once
// The process-wide self-updater. Main thread only.
#include "base/Published.h"

#include <optional>
#include <string>
#include <string_view>

namespace brim {

class AutoUpdater : public ObservableObject {
 public:
  static AutoUpdater& shared();

  // Version of a newer release that can be installed.
  Published<std::optional<std::string>> updateAvailable{this, std::nullopt};
  Published<bool> isUpdating{this, false};

  void start() { started_ = true; }
  bool started() const { return started_; }
  void installUpdate() {}

  // Compares dotted versions: a part is a signed 64-bit decimal (an optional
  // sign and digits only), anything else reads as 0; missing parts are 0.
  static bool isNewer(std::string_view a, std::string_view than);

 private:
  AutoUpdater() = default;
  bool started_ = false;
};

}  // namespace brim
