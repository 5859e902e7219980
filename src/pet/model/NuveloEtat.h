#pragma once
// The pet's state as the pet service sends it (the object under "etat").
//
// A plain value: every field optional except Mot::id; equality over every
// field of the tree, `maintenant` included. Decoded all or nothing (see
// NuveloJson.h); the program never encodes it. Time fields are milliseconds
// since 1970 on the service's clock.
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brim {

struct NuveloEtat {
  using Table = std::map<std::string, std::int64_t>;

  struct Stats {
    std::optional<std::int64_t> ventre;
    std::optional<std::int64_t> calins;
    std::optional<std::int64_t> toilette;
    std::optional<std::int64_t> energie;
    bool operator==(const Stats&) const = default;
  };
  struct Suivant {
    std::optional<std::string> nom;
    std::optional<std::int64_t> xp;
    bool operator==(const Suivant&) const = default;
  };
  struct Niveau {
    std::optional<std::int64_t> n;
    std::optional<std::string> nom;
    std::optional<std::int64_t> xp;
    std::optional<Suivant> suivant;
    bool operator==(const Niveau&) const = default;
  };
  struct Case {
    std::optional<std::string> plante;
    std::optional<double> plantee;
    std::optional<bool> arrosee;
    std::optional<std::string> par;
    std::optional<bool> prete;
    std::optional<double> fin;
    bool operator==(const Case&) const = default;
  };
  struct Evenement {
    std::optional<double> quand;
    std::optional<std::string> qui;
    std::optional<std::string> emoji;
    std::optional<std::string> texte;
    std::optional<std::string> type;
    std::optional<std::string> detail;
    bool operator==(const Evenement&) const = default;
  };
  struct Mot {
    std::string id;  // required
    std::optional<double> quand;
    std::optional<std::string> texte;
    std::optional<bool> lu;
    bool operator==(const Mot&) const = default;
  };

  std::optional<Stats> stats;
  std::optional<std::string> humeur;
  std::optional<bool> malade;
  std::optional<bool> dort;
  std::optional<std::int64_t> xp;
  std::optional<Niveau> niveau;
  std::optional<std::int64_t> etoiles;
  std::optional<Table> inventaire;
  std::optional<Table> frigo;
  std::optional<std::vector<std::optional<Case>>> potager;  // null = empty plot
  std::optional<std::vector<std::string>> recettes;
  std::optional<std::string> accessoire;
  std::optional<std::vector<std::string>> accessoires;
  std::optional<bool> coursesFaites;
  std::optional<std::vector<Evenement>> journal;
  std::optional<std::vector<Mot>> mots;
  std::optional<double> maintenant;

  bool operator==(const NuveloEtat&) const = default;

  static std::optional<NuveloEtat> decode(const nlohmann::json& v);
  // From JSON text (the settings cache, a state file).
  static std::optional<NuveloEtat> decodeText(std::string_view octets);
};

}  // namespace brim
