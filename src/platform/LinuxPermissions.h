#pragma once
// Permission probes on a Linux desktop.
//  - accessibility: the desktop's accessibility bus is enabled;
//  - screen capture: granted on X11; in a Wayland session (whatever path the
//    island took) it can be neither had nor asked for, and is no condition;
//  - camera and calendar: granted unless the desktop portal's permission
//    store records a denial for us (no camera is not a denial).
// Requests: accessibility turns the accessibility bus on
// (org.a11y.Status.IsEnabled); X11 has nothing to ask for screen capture;
// camera and calendar answer with their probe (the portal is not asked).
#include "platform/Permissions.h"

#include <string>

namespace brim {

class LinuxPermissions final : public Permissions {
 public:
  explicit LinuxPermissions(std::string appId = "com.kavenor.brimlet") : appId_(std::move(appId)) {}
  bool accessibility() const override;
  bool screenCapture() const override;
  bool screenCaptureGrantable() const override;
  bool camera() const override;
  bool calendar() const override;
  void requestCalendar(std::function<void(bool granted)> done) override;
  void requestCamera(std::function<void(bool granted)> done) override;
  void requestScreenCapture() override {}
  void requestAccessibility() override;

 private:
  bool portalDenies(const char* table, const char* id) const;
  std::string appId_;
};

}  // namespace brim
