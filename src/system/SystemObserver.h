#pragma once
// Output volume and display brightness, and the island's own overlay for
// them. Main thread only.
#include "base/MainQueue.h"
#include "base/Published.h"

namespace brim {

class SystemObserver : public ObservableObject {
 public:
  SystemObserver();

  Published<float> volume{this, 0.5f};
  Published<float> brightness{this, 0.5f};
  Published<bool> showVolumeHUD{this, false};
  Published<bool> showBrightnessHUD{this, false};

  // True leaves the keys and the overlay to the desktop.
  bool deferVolume() const { return deferVolume_; }
  bool deferBrightness() const { return deferBrightness_; }
  void setDeferVolume(bool v);
  void setDeferBrightness(bool v);

  void restoreNativeOSD() {}

 private:
  bool deferVolume_ = false;
  bool deferBrightness_ = false;
};

}  // namespace brim
