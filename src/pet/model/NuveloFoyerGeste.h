#pragma once
// A gesture of NuveloFoyer waiting for its reply; only the model's own
// sources read it.
#include "pet/model/NuveloFoyer.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace brim {

struct NuveloFoyer::Geste {
  std::int64_t id = 0;
  std::string type;
  Json extra;
  std::vector<std::string> nonLus;  // for "lu": the unread ids it covers
};

}  // namespace brim
