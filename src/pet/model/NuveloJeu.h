#pragma once
// The game catalogue as the pet service publishes it: ingredients, plants,
// recipes and the mystery dish, raw-food effects, levels and accessories.
//
// A plain value, decoded all or nothing (see NuveloJson.h); the only
// required field is Recette::id. The lookups never fail: each falls back
// to a default of its own.
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brim {

struct NuveloJeu {
  using Table = std::map<std::string, std::int64_t>;

  struct Ingredient {
    std::optional<std::string> nom;
    std::optional<std::string> emoji;
    std::optional<std::string> un;
    std::optional<std::int64_t> prix;
    std::optional<bool> potager;
    std::optional<bool> rare;
    bool operator==(const Ingredient&) const = default;
  };
  struct Plante {
    std::optional<double> heures;
    std::optional<std::int64_t> recolte;
    bool operator==(const Plante&) const = default;
  };
  struct Recette {
    std::string id;  // required
    std::optional<std::string> nom;
    std::optional<std::string> emoji;
    std::optional<Table> ingredients;
    std::optional<Table> effets;
    std::optional<bool> soigne;
    bool operator==(const Recette&) const = default;
  };
  struct Niveau {
    std::optional<std::int64_t> n;
    std::optional<std::string> nom;
    std::optional<std::int64_t> xp;
    std::optional<std::string> cadeau;
    bool operator==(const Niveau&) const = default;
  };
  struct Accessoire {
    std::optional<std::string> nom;
    std::optional<std::string> emoji;
    std::optional<std::int64_t> niveau;
    bool operator==(const Accessoire&) const = default;
  };

  std::optional<std::map<std::string, Ingredient>> ingredients;
  std::optional<std::map<std::string, Plante>> plantes;
  std::optional<std::vector<Recette>> recettes;
  std::optional<Recette> mystere;
  std::optional<std::map<std::string, Table>> cru;
  std::optional<std::vector<Niveau>> niveaux;
  std::optional<std::map<std::string, Accessoire>> accessoires;

  bool operator==(const NuveloJeu&) const = default;

  static std::optional<NuveloJeu> decode(const nlohmann::json& v);
  static std::optional<NuveloJeu> decodeText(std::string_view octets);

  // Pictogram of an ingredient or dish id; "•" when neither has one.
  std::string emoji(const std::string& id) const;
  // Display name of an ingredient or dish id; the id itself when unknown.
  std::string nom(const std::string& id) const;
  // The recipe of a dish id ("mystere" is the mystery dish), or nullptr.
  const Recette* plat(const std::string& id) const;
  // The plants in seed-packet order: by growth time, ties by id.
  std::vector<std::pair<std::string, Plante>> plantesTriees() const;
};

}  // namespace brim
