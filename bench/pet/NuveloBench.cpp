// The pet model's hot paths: decoding a state, and the display recalculation
// of a burst of gestures (the self-check gives the burst 50 ms).
#include "pet/model/NuveloEtat.h"
#include "pet/model/NuveloJeu.h"
#include "pet/model/NuveloPrediction.h"

#include <benchmark/benchmark.h>

#include <string>

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;

// A full state: six plots, a long journal and messages, a stocked kitchen.
std::string etatComplet() {
  Json e = {{"stats", {{"ventre", 40}, {"calins", 40}, {"toilette", 10}, {"energie", 70}}},
            {"humeur", "heureux"}, {"xp", 1200}, {"niveau", {{"n", 4}, {"nom", "P4"}, {"suivant", {{"nom", "P5"}, {"xp", 2000}}}}},
            {"maintenant", 1.7e12}};
  Json potager = Json::array();
  for (int i = 0; i < 6; ++i)
    potager.push_back(i % 2 ? Json(nullptr) : Json{{"plante", "carotte"}, {"plantee", 1.7e12}, {"fin", 1.7e12 + 3.6e6}});
  e["potager"] = potager;
  Json journal = Json::array(), mots = Json::array(), inventaire = Json::object();
  for (int i = 0; i < 50; ++i) {
    journal.push_back({{"quand", 1.7e12 - i}, {"qui", "iveth"}, {"emoji", "🛁"}, {"texte", "Un bain tout chaud"}, {"type", "bain"}});
    mots.push_back({{"id", std::string("m").append(std::to_string(i))}, {"quand", 1.7e12 - i}, {"texte", "Coucou ❤️"}, {"lu", i > 3}});
    inventaire["ingredient" + std::to_string(i)] = i;
  }
  e["journal"] = journal;
  e["mots"] = mots;
  e["inventaire"] = inventaire;
  return e.dump();
}

void BM_DecodeEtat(benchmark::State& state) {
  const std::string texte = etatComplet();
  for (auto _ : state) benchmark::DoNotOptimize(brim::NuveloEtat::decodeText(texte));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * texte.size()));
}
BENCHMARK(BM_DecodeEtat);

// The last recalculation of the self-check's burst: four predictions from
// the confirmed state.
void BM_RecalculRafale(benchmark::State& state) {
  const brim::NuveloEtat confirme = *brim::NuveloEtat::decodeText(etatComplet());
  const brim::NuveloJeu jeu = *brim::NuveloJeu::decodeText(R"({"plantes": {"carotte": {"heures": 2, "recolte": 3}}})");
  const Json vide = Json::object(), planter = {{"case", 5}, {"plante", "carotte"}};
  for (auto _ : state) {
    brim::NuveloEtat e = confirme;
    e = brim::NuveloPrediction::predire(std::move(e), "calin", vide, &jeu, 1.7e12);
    e = brim::NuveloPrediction::predire(std::move(e), "calin", vide, &jeu, 1.7e12);
    e = brim::NuveloPrediction::predire(std::move(e), "bain", vide, &jeu, 1.7e12);
    e = brim::NuveloPrediction::predire(std::move(e), "planter", planter, &jeu, 1.7e12);
    benchmark::DoNotOptimize(e == confirme);
  }
}
BENCHMARK(BM_RecalculRafale);

}  // namespace
