#include "system/SystemData.h"

#include <cstdlib>

namespace brim {

SystemData::SystemData() = default;

void SystemData::start() { started_ = true; }

const std::optional<std::string>& SystemData::demo() {
  static const std::optional<std::string> value = [] {
    const char* v = std::getenv("BRIMLET_DEMO");
    return v ? std::optional<std::string>(v) : std::nullopt;
  }();
  return value;
}

void SystemData::controlMusic(const std::string&) {}

}  // namespace brim
