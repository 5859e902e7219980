#pragma once
// Permission probes on a Linux desktop.
//  - accessibility: the desktop's accessibility bus is enabled;
//  - screen capture: granted on X11; in a Wayland session (whatever path the
//    island took) it can be neither had nor asked for, and is no condition;
//  - camera: the camera the setting "vey.camera.source" chooses gives
//    pictures (a V4L2 capture device is there, or a test pattern), and the
//    desktop portal's permission store records no denial for us;
//  - calendar: granted unless that store records a denial.
// Statuses may be read on any thread.
// Requests: accessibility turns the accessibility bus on
// (org.a11y.Status.IsEnabled); X11 has nothing to ask for screen capture;
// camera and calendar answer with their probe (the portal is not asked).
#include "base/UserDefaults.h"
#include "platform/Permissions.h"

#include <mutex>
#include <optional>

#include <string>

namespace brim {

class LinuxPermissions final : public Permissions {
 public:
  // settings: where the camera's setting is read, followed from then on
  // (made and destroyed on the main thread); none for its default. devices:
  // where the capture devices are.
  explicit LinuxPermissions(UserDefaults* settings = nullptr, std::string devices = "/dev",
                            std::string appId = "com.kavenor.brimlet");
  bool accessibility() const override;
  bool screenCapture() const override;
  bool screenCaptureGrantable() const override;
  bool cameraGrantable() const override;
  bool camera() const override;
  bool calendar() const override;
  void requestCalendar(std::function<void(bool granted)> done) override;
  void requestCamera(std::function<void(bool granted)> done) override;
  void requestScreenCapture() override {}
  void requestAccessibility() override;

 private:
  bool portalDenies(const char* table, const char* id) const;
  std::optional<std::string> cameraSetting() const;
  bool cameraWith(const std::optional<std::string>& setting) const;
  // The statuses are read on other threads too: the setting as last seen.
  mutable std::mutex settingGate_;
  std::optional<std::string> cameraSetting_;  // under settingGate_
  Subscription settingChanges_;
  std::string devices_;
  std::string appId_;
};

}  // namespace brim
