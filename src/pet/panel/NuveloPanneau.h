#pragma once
// The pet panel: header (portrait, level, stars, gauges), the section bar,
// the four sections ("Soins", "Cuisine", "Potager", "Journal"), the toast
// and the scene overlay. Every control becomes a gesture of the pet model.
//
// The panel's own state (section, care sub-screen, pot, burst counters,
// slide direction) lives with its place in the view tree and is seeded
// once from the options. What the sections show is computed by the pure
// functions below, which the views and the tests share.
//
// Sections: NuveloPanneau.cpp (state, navigation, body, toast, scene
// overlay), NuveloPanneauEntete.cpp (header and section bar),
// NuveloPanneauSoins.cpp (care tiles, feed picker, wardrobe),
// NuveloPanneauJeux.cpp (kitchen and garden), NuveloPanneauJournal.cpp.
//
// Main thread only.
#include "pet/model/NuveloFoyer.h"
#include "pet/panel/Gerbe.h"
#include "system/SystemValues.h"
#include "ui/View.h"
#include "ui/ViewHost.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brim {

class NuveloPanneau {
 public:
  using Json = nlohmann::json;

  enum class Rubrique { soins, cuisine, potager, journal };
  enum class Choix { nourrir, habiller };
  static constexpr std::array<Rubrique, 4> kRubriques{Rubrique::soins, Rubrique::cuisine, Rubrique::potager,
                                                      Rubrique::journal};
  static const char* label(Rubrique r);

  struct Options {
    Rubrique rubrique = Rubrique::soins;
    std::optional<Choix> choix = std::nullopt;
    std::vector<std::string> marmite = {};
    // Snapshot mode: no traffic of its own with the model, lists unscrolled.
    bool apercu = false;
    std::optional<NuveloScene> sceneApercu = std::nullopt;
    // Where the bursts draw their targets; none: a generator seeded at random.
    Hasard hasard = nullptr;
  };

  static constexpr ui::Color rose = ui::Color::rgb(1.0, 0.55, 0.65);
  static constexpr ui::Color vert = ui::Color::rgb(0.36, 0.72, 0.68);
  static constexpr ui::Color kErreur = ui::Color::rgb(1.0, 0.6, 0.55);

  // The view state, seeded once from the options.
  struct Etat {
    Rubrique rubrique = Rubrique::soins;
    std::optional<Choix> choix;
    std::vector<std::string> marmite;
    std::map<std::string, std::int64_t> tirs;
    double sens = 1;
    // A change waiting for one build with its new direction (see glisserVers).
    std::function<void(Etat&)> aVenir;
    int reports = 0;
  };

  explicit NuveloPanneau(NuveloFoyer& foyer);
  NuveloPanneau(NuveloFoyer& foyer, Options options);

  ui::View body() const;

  // ---- What the sections show: pure functions of their inputs ----

  // Header.
  static double xpFraction(const NuveloEtat& e);
  static std::string xpBulle(const NuveloEtat& e);
  static ui::Color jaugeCouleur(std::optional<std::int64_t> valeur);
  // The fill's share of the bar: the value over 100, held within 0…1.
  static double jaugePart(std::optional<std::int64_t> valeur);
  static bool sale(const NuveloEtat& e);

  // Care tiles, in reading order.
  struct Tuile {
    std::string emoji, titre;
    std::optional<std::string> cle, gerbe;
    bool plus = false, vedette = false, off = false;
    std::string geste;                  // the gesture sent, or empty
    std::optional<Choix> ouvre = {};    // the sub-screen opened, or none
    std::string cleTir() const { return cle.value_or(titre); }
  };
  static std::array<Tuile, 6> tuiles(bool endormi, bool coursesFaites);

  // Chips of the feed picker and the wardrobe, with the gesture each sends.
  struct Puce {
    std::string label;
    std::optional<std::int64_t> n;
    bool fort = false, choisi = false, off = false;
    std::string geste;
    Json extra = Json::object();
  };
  static std::vector<Puce> aManger(const NuveloEtat& e, const NuveloJeu* jeu);
  static std::vector<Puce> garderobe(const NuveloEtat& e, const NuveloJeu* jeu);
  // The count after the label: "×n" from 2 up, else empty.
  static std::string fois(std::optional<std::int64_t> n);

  // Kitchen: the jars on the shelf with what is still free of each.
  struct Bocal {
    std::string id, emoji, nom;
    std::int64_t n = 0;
    bool operator==(const Bocal&) const = default;
  };
  static std::vector<Bocal> bocaux(const NuveloEtat& e, const NuveloJeu* jeu, const std::vector<std::string>& marmite);
  static std::string carnet(const NuveloEtat& e, const NuveloJeu* jeu);
  static std::string compteur(const NuveloEtat& e, const NuveloJeu* jeu);

  // Garden: the boxes at a time on the service's clock (seconds since
  // 1970), and the seed packets.
  struct Boite {
    std::string emoji;
    double pousse = 0;
    bool arrosee = false, prete = false;
    std::string reste;
    bool operator==(const Boite&) const = default;
  };
  struct Sachet {
    std::string id, emoji, duree;
    bool operator==(const Sachet&) const = default;
  };
  static std::vector<std::optional<Boite>> boites(const NuveloEtat& e, const NuveloJeu* jeu, double maintenant);
  static std::vector<Sachet> sachets(const NuveloJeu* jeu);
  static constexpr double kPeriodePotager = 30;

  // "48 min", "1 h 6", "3 h"; "—" for a number that is not a duration.
  static std::string duree(double heures);
  // "à l'instant", "il y a 3 min"…; empty without a stamp. maintenant: the
  // service's clock in seconds since 1970.
  static std::string ilYa(std::optional<double> quandMs, double maintenant);

  // The tab row's low-battery flag: below 20 %, no record counting as full.
  static bool lowBat(const std::optional<BatteryInfo>& battery);

  // The slide between sections and sub-screens for a direction.
  static ui::Transition glisse(double sens);

  // ---- Operations the controls call (the state is the panel's) ----
  void allerA(ui::BuildContext ctx, std::optional<Choix> choix) const;
  void changerRubrique(ui::BuildContext ctx, Rubrique r) const;
  void presser(ui::BuildContext ctx, const Tuile& t) const;
  // The stir: the pot's content as one gesture, then an empty pot.
  void cuire(Etat& etat) const;
  void planter(int bac, const std::string& plante) const;
  void arroser(int bac) const;
  void recolter(int bac) const;

  // Seconds since 1970 on the service's clock at a host time.
  double maintenantService(WallTime date) const;

 private:
  Etat& etat(ui::BuildContext& ctx) const;
  // Makes a change that slides the sections `sens` (+1 forward, -1 back).
  void glisserVers(ui::BuildContext ctx, double sens, std::function<void(Etat&)> change) const;
  void appliquerReport(ui::BuildContext ctx) const;
  ui::View contenu(ui::BuildContext& ctx) const;
  ui::View attente() const;

  // Header and section bar.
  ui::View entete(ui::BuildContext& ctx, const NuveloEtat& e) const;
  ui::View xpBarre(const NuveloEtat& e) const;
  ui::View jauge(const char* emoji, const char* nom, std::optional<std::int64_t> valeur) const;
  ui::View rubriques(ui::BuildContext& ctx) const;

  // Sections.
  ui::View soins(ui::BuildContext& ctx, const NuveloEtat& e) const;
  ui::View tuile(ui::BuildContext& ctx, const Tuile& t) const;
  ui::View retour(ui::BuildContext& ctx, const std::string& titre) const;
  ui::View puce(ui::BuildContext& ctx, const Puce& p) const;
  ui::View nourrir(ui::BuildContext& ctx, const NuveloEtat& e) const;
  ui::View habiller(ui::BuildContext& ctx, const NuveloEtat& e) const;
  ui::View cuisine(ui::BuildContext& ctx, const NuveloEtat& e) const;
  ui::View potager(ui::BuildContext& ctx, const NuveloEtat& e) const;
  ui::View journal(ui::BuildContext& ctx, const NuveloEtat& e) const;

  ui::View toast() const;
  ui::View scene(const NuveloScene& s, const NuveloEtat& e) const;
  const std::optional<NuveloScene>& sceneMontree() const;

  NuveloFoyer* foyer_;
  Options options_;
};

}  // namespace brim
