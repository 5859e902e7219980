#pragma once
// The backlight class in /sys (its root can be moved for tests): the device
// of type "firmware", else "platform", else "raw", read from its
// "brightness" and "max_brightness" files and set through logind's
// SetBrightness, which needs no root.
#include "platform/Backlight.h"

#include <cstdint>
#include <functional>
#include <string>

namespace brim {

class LinuxBacklight final : public Backlight {
 public:
  static constexpr const char* kRoot = "/sys/class/backlight";
  // Sets a device's raw level; false when it cannot.
  using Writer = std::function<bool(const std::string& device, std::uint32_t value)>;

  // Writes through logind on the system bus (when logind is there).
  explicit LinuxBacklight(std::string root = kRoot);
  LinuxBacklight(std::string root, Writer writer);

  std::optional<float> brightness() const override;
  bool writable() const override;
  void setBrightness(float v) override;
  const std::string& device() const { return device_; }

  static Writer logindWriter();  // none when logind cannot be reached

 private:
  void choose();
  std::string root_;
  Writer writer_;
  std::string device_;
  std::string brightnessPath_;
  std::uint32_t max_ = 0;
};

}  // namespace brim
