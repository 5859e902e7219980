#pragma once
// Battery levels of connected Bluetooth devices (headphones, earbuds).
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace brim {

struct BluetoothBattery {
  std::string name;
  std::int64_t percent = 0;
  bool operator==(const BluetoothBattery&) const = default;
};

class BluetoothBatteries {
 public:
  virtual ~BluetoothBatteries() = default;
  // Connected devices that report a level, in a stable order; none when the
  // Bluetooth service cannot be asked. Blocking: call it off the main
  // thread. Thread-safe.
  virtual std::optional<std::vector<BluetoothBattery>> batteries() = 0;
};

// BlueZ's battery interface on the system bus.
class BluezBatteries final : public BluetoothBatteries {
 public:
  // The bus to ask: the system bus, or a bus address for tests.
  explicit BluezBatteries(std::string busAddress = {}) : address_(std::move(busAddress)) {}
  std::optional<std::vector<BluetoothBattery>> batteries() override;

 private:
  std::string address_;
};

// Test double.
class FakeBluetoothBatteries final : public BluetoothBatteries {
 public:
  std::optional<std::vector<BluetoothBattery>> list;
  std::optional<std::vector<BluetoothBattery>> batteries() override { return list; }
};

}  // namespace brim
