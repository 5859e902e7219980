#include "pet/model/NuveloFoyer.h"

#include <cstdio>

namespace brim {

NuveloFoyer& NuveloFoyer::shared() {
  static auto* foyer = new NuveloFoyer();  // process-wide, never released
  return *foyer;
}

int NuveloFoyer::apercu(const std::string&, const std::string&, const std::string&) { return 0; }

int NuveloFoyer::essai() {
  std::printf("✗ essai indisponible\n");
  return 1;
}

}  // namespace brim
