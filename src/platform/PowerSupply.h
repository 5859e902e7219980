#pragma once
// The machine's power sources.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brim {

struct PowerSource {
  // The charge level as the source reports it (normally 0 to 100); none
  // when the source reports no level.
  std::optional<std::int64_t> capacity;
  // True while the machine runs on mains power.
  bool onACPower = false;
  bool operator==(const PowerSource&) const = default;
};

class PowerSupply {
 public:
  virtual ~PowerSupply() = default;
  // The sources in a stable order. Blocking file reads: call it off the
  // main thread. Thread-safe.
  virtual std::vector<PowerSource> sources() const = 0;
};

// Reads /sys/class/power_supply (or another root, for tests): every battery
// of the machine itself (peripheral batteries such as a mouse's are left
// out), sorted by name; onACPower while a mains or USB supply is online.
class SysfsPowerSupply final : public PowerSupply {
 public:
  explicit SysfsPowerSupply(std::string root = "/sys/class/power_supply") : root_(std::move(root)) {}
  std::vector<PowerSource> sources() const override;

 private:
  std::string root_;
};

// Test double: a fixed list.
class FakePowerSupply final : public PowerSupply {
 public:
  std::vector<PowerSource> list;
  mutable std::atomic<int> reads{0};
  std::vector<PowerSource> sources() const override {
    ++reads;
    return list;
  }
};

}  // namespace brim
