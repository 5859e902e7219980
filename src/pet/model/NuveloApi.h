#pragma once
// Where the pet service is: the base URL from VEY_NUVELO_API (read anew for
// every request) or the built-in one, and the endpoint URLs under it.
#include <optional>
#include <string>
#include <string_view>

namespace brim {

struct NuveloApi {
  static constexpr const char* kVariable = "VEY_NUVELO_API";
  static constexpr const char* kDefaultBase = "https://nuvelo.brimlet.app/";
  static constexpr double kDelaiSecondes = 12.0;

  // VEY_NUVELO_API when it parses as an absolute URL, else the default.
  static std::string base();
  // The base with chemin appended as path components, one slash between.
  static std::string url(std::string_view chemin);
  // An http(s) URL whose host is an IPv4 address in 127.0.0.0/8.
  static bool isLocal(const std::optional<std::string>& valeur);
};

}  // namespace brim
