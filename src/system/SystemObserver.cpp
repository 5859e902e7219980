#include "system/SystemObserver.h"

namespace brim {

SystemObserver::SystemObserver() = default;

void SystemObserver::setDeferVolume(bool v) {
  deferVolume_ = v;
  if (v) showVolumeHUD.setIfChanged(false);
}

void SystemObserver::setDeferBrightness(bool v) {
  deferBrightness_ = v;
  if (v) showBrightnessHUD.setIfChanged(false);
}

}  // namespace brim
