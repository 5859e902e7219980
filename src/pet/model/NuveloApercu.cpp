#include "pet/model/NuveloFoyer.h"

#include <filesystem>
#include <system_error>

namespace brim {

void NuveloFoyer::apercu(const std::string&, const std::string&, const std::string& dossier) {
  std::error_code ec;
  std::filesystem::create_directories(dossier, ec);  // failures are not reported
}

}  // namespace brim
