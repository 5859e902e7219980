#pragma once
// The display's backlight. Main thread only.
#include <optional>
#include <vector>

namespace brim {

class Backlight {
 public:
  virtual ~Backlight() = default;
  // 0 to 1; none when there is no backlight or it cannot be read.
  virtual std::optional<float> brightness() const = 0;
  // True when setBrightness can change the display.
  virtual bool writable() const = 0;
  virtual void setBrightness(float v) = 0;
};

class FakeBacklight final : public Backlight {
 public:
  std::optional<float> current = 0.5f;
  bool canWrite = true;
  std::vector<float> writes;

  std::optional<float> brightness() const override { return current; }
  bool writable() const override { return canWrite; }
  void setBrightness(float v) override { writes.push_back(v); }
};

}  // namespace brim
