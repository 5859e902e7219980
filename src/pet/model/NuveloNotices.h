#pragma once
// Island notices for what changed in an accepted pet state: new unread
// partner messages, the onset of a cold, a level rise. Pure: the caller
// reads the memory from the settings and writes back what changed.
#include "pet/model/NuveloEtat.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brim {

struct NuveloNotices {
  // Settings keys of the notices' memory.
  static constexpr const char* kMotsVus = "VeyNuveloMotsVus";
  static constexpr const char* kMalade = "VeyNuveloMalade";
  static constexpr const char* kNiveau = "VeyNuveloNiveau";

  struct Notice {
    std::string titre;
    std::string corps;
    bool operator==(const Notice&) const = default;
  };

  // What is stored under the three keys (a value of another shape reads as
  // absent).
  struct Memoire {
    std::optional<std::vector<std::string>> motsVus;
    std::optional<bool> malade;
    std::optional<std::int64_t> niveau;
    bool operator==(const Memoire&) const = default;
  };

  struct Annonce {
    std::vector<Notice> notices;  // in posting order
    Memoire memoire;              // the memory afterwards
    bool motsEcrits = false;      // the known ids changed and must be stored
    bool niveauEcrit = false;     // the level must be stored (the cold flag always is)
  };

  static Annonce annoncer(const NuveloEtat& etat, const Memoire& avant, const std::string& nomSolvie);
};

}  // namespace brim
