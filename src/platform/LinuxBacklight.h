#pragma once
// The backlight class in /sys (its root can be moved for tests): the device
// of type "firmware", else "platform", else "raw", read from its
// "brightness" and "max_brightness" files and set through logind's
// SetBrightness, which needs no root.
//
// Changes are followed by inotify on the device's "brightness" and
// "actual_brightness" files: the kernel notifies "actual_brightness" after
// every change made through the backlight class (its sysfs file, which
// logind writes, and the firmware's hotkeys), and a write to "brightness"
// is a modification of that file. Nothing wakes while the level stays put,
// and a test's tree of plain files behaves the same. A change a driver makes
// behind the class's back is not seen.
#include "base/GlibHandles.h"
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
  ~LinuxBacklight() override;
  LinuxBacklight(const LinuxBacklight&) = delete;
  LinuxBacklight& operator=(const LinuxBacklight&) = delete;

  std::optional<float> brightness() const override;
  bool writable() const override;
  void setBrightness(float v) override;
  bool followsChanges() const override;
  Subscription observe(std::function<void()> handler) override;
  const std::string& device() const { return device_; }

  static Writer logindWriter();  // none when logind cannot be reached

 private:
  void choose();
  bool watch();
  static gboolean onEvents(gint fd, GIOCondition condition, gpointer self);
  std::string root_;
  Writer writer_;
  std::string device_;
  std::string brightnessPath_;
  std::uint32_t max_ = 0;
  int inotify_ = -1;  // opened on the first observe()
  bool watchFailed_ = false;
  SourceId inotifyWatch_;
  Signal<> changes_;
};

}  // namespace brim
