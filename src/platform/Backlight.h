#pragma once
// The display's backlight. Main thread only.
#include "base/Published.h"

#include <functional>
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
  // True when observe() reports the level's changes, whoever made them (a
  // key, the desktop, another program); false leaves the reader to poll.
  virtual bool followsChanges() const = 0;
  // Runs the handler after the level may have changed (read it again: it
  // may be the same). Nothing while followsChanges() is false.
  virtual Subscription observe(std::function<void()> handler) = 0;
};

class FakeBacklight final : public Backlight {
 public:
  std::optional<float> current = 0.5f;
  bool canWrite = true;
  bool events = true;
  std::vector<float> writes;

  std::optional<float> brightness() const override { return current; }
  bool writable() const override { return canWrite; }
  void setBrightness(float v) override { writes.push_back(v); }
  bool followsChanges() const override { return events; }
  Subscription observe(std::function<void()> handler) override { return changes_.connect(std::move(handler)); }
  // The level moved, as the kernel would report it.
  void change(std::optional<float> v) {
    current = v;
    if (events) changes_.emit();
  }
  bool observed() const { return !changes_.empty(); }

 private:
  Signal<> changes_;
};

}  // namespace brim
