// The kitchen and the garden: what the two games are given, and the
// gestures their moves become.
#include "pet/games/CuisineInteractive.h"
#include "pet/games/JardinInteractif.h"
#include "pet/panel/NuveloPanneau.h"
#include "pet/panel/NuveloPanneauVues.h"

#include "ui/ViewHost.h"

#include <algorithm>
#include <chrono>

namespace brim {

using namespace ui;
using panneau::style;

namespace {

constexpr const char* kCarotteDoree = "carotte_doree";
// The recipe counter's line ("📖 1/4", 11 points with its emoji) and a gap.
constexpr double kCompteurHauteur = 17;

}  // namespace

// ---- Kitchen ----

std::vector<NuveloPanneau::Bocal> NuveloPanneau::bocaux(const NuveloEtat& e, const NuveloJeu* jeu,
                                                        const std::vector<std::string>& marmite) {
  std::vector<Bocal> out;
  if (!e.inventaire) return out;
  // A working copy of the stock, from which each entry of the pot takes one unit: 3 in stock with
  // 2 in the pot leaves 1 on the shelf.
  NuveloEtat::Table reste = *e.inventaire;
  for (const auto& id : marmite) {
    // An id the stock does not hold gets an entry here and goes to -1, but it never reaches the
    // shelf, since the loop below walks the original stock.
    auto& n = reste[id];
    // Decrementing the lowest 64-bit value would be undefined behaviour, so it is left as it is.
    if (n > std::numeric_limits<std::int64_t>::min()) --n;
  }
  for (const auto& [id, n] : *e.inventaire) {
    // The test reads the original count, not the remainder: an ingredient whose last unit is in
    // the pot keeps its jar, showing 0, instead of vanishing mid-recipe. The golden carrot is left
    // out whatever its stock.
    if (n <= 0 || id == kCarotteDoree) continue;
    out.push_back({id, jeu ? jeu->emoji(id) : "•", jeu ? jeu->nom(id) : id, reste[id]});
  }
  return out;
}

std::string NuveloPanneau::carnet(const NuveloEtat& e, const NuveloJeu* jeu) {
  std::string texte;
  // Recipes the catalogue does not know are skipped. If that leaves no line, or if there is no
  // catalogue, the text is the same as when nothing has been discovered.
  if (e.recettes && jeu)
    for (const auto& id : *e.recettes)
      if (const NuveloJeu::Recette* r = jeu->plat(id)) {
        // The line break goes before each recipe but the first, so the text does not end with an
        // empty line.
        if (!texte.empty()) texte += '\n';
        texte += r->emoji.value_or("") + " " + r->nom.value_or("");
      }
  return texte.empty() ? "Aucune recette découverte : mélange 2 ou 3 ingrédients" : texte;
}

std::string NuveloPanneau::compteur(const NuveloEtat& e, const NuveloJeu* jeu) {
  // A missing list counts as 0 on either side, so the line reads "📖 0/0" before any data is there.
  const std::size_t trouvees = e.recettes ? e.recettes->size() : 0;
  const std::size_t toutes = jeu && jeu->recettes ? jeu->recettes->size() : 0;
  return "📖 " + std::to_string(trouvees) + "/" + std::to_string(toutes);
}

View NuveloPanneau::cuisine(BuildContext& ctx, const NuveloEtat& e) const {
  const auto& jeu = *foyer_->jeu;
  const NuveloJeu* j = jeu ? &*jeu : nullptr;
  const Etat& st = etat(ctx);
  std::vector<IngredientDispo> etagere;
  // The shelf takes an int, so the 64-bit count is clamped before the cast: 5000000000 becomes
  // 1000000 instead of some unrelated number.
  for (const Bocal& b : bocaux(e, j, st.marmite))
    etagere.push_back({b.id, b.emoji, b.nom, int(std::clamp<std::int64_t>(b.n, -1000000, 1000000))});
  const NuveloPanneau self = *this;
  // The pot lives in the panel's state: it outlasts the kitchen's rebuilds.
  MarmiteLiaison marmite{[self, ctx]() mutable { return self.etat(ctx).marmite; },
                         [self, ctx](std::vector<std::string> ids) mutable {
                           self.etat(ctx).marmite = std::move(ids);
                           // The rebuild runs bocaux again with the new pot, which is what brings
                           // the shelf's counts back in step.
                           ctx.invalidate();
                         }};
  // The closure holds its own copy of the catalogue, not the raw pointer j, whose target it could
  // outlive. Without a catalogue each ingredient shows as a bullet, as in bocaux.
  std::function<std::string(const std::string&)> emoji = [j = jeu](const std::string& id) {
    return j ? j->emoji(id) : std::string("•");
  };
  CuisineInteractive cuisine(std::move(etagere), std::move(marmite), std::move(emoji), 444, 168,
                             [self, ctx]() mutable {
                               // The state is looked up again at the moment of cooking, so cuire
                               // gets the pot as it is then, not as it was when this view was
                               // built.
                               self.cuire(self.etat(ctx));
                               ctx.invalidate();
                             });
  // The snapshot's pictures must not depend on the second they are taken.
  if (options_.apercu) cuisine = cuisine.fixe(kReferenceDate);
  // The hint's capsule is wider than the kitchen's left half: centred at the
  // top it would cover the counter, so it shows under the counter's line.
  cuisine = cuisine.indiceSous(kCompteurHauteur);
  View jeuVue = cuisine.body().tag("nuvelo.cuisine.jeu");
  View compte = Text(compteur(e, j), style(11, Font::semibold, true, Color::white(0.55)))
                    .help(carnet(e, j))
                    .tag("nuvelo.carnet");
  // The counter lies over the game's top left corner and takes no height from it.
  return ZStack({jeuVue, compte}, Alignment::topLeading());
}

// ---- Garden ----

std::vector<std::optional<NuveloPanneau::Boite>> NuveloPanneau::boites(const NuveloEtat& e, const NuveloJeu* jeu,
                                                                        double maintenant) {
  // A home without garden data is drawn as six empty plots, not as no garden.
  const std::vector<std::optional<NuveloEtat::Case>> parcelles =
      e.potager ? *e.potager : std::vector<std::optional<NuveloEtat::Case>>(6);
  std::vector<std::optional<Boite>> out;
  out.reserve(parcelles.size());
  for (const auto& c : parcelles) {
    // An empty plot still takes its place in the list. Skipping it would shift the plots after it,
    // and the garden's gestures designate a plot by number.
    if (!c || !c->plante) {
      out.push_back(std::nullopt);
      continue;
    }
    // The stored times are divided by 1000 to bring them to seconds, the unit of maintenant.
    const double debut = c->plantee.value_or(0) / 1000, fin = c->fin.value_or(0) / 1000;
    Boite b;
    b.emoji = jeu ? jeu->emoji(*c->plante) : "🌱";
    // Planted at 1000 s and due at 5000 s, a plant is at 0.25 when the clock reads 2000 s. A span
    // that is empty or reversed counts as fully grown, which also avoids dividing by zero.
    b.pousse = debut < fin ? std::clamp((maintenant - debut) / (fin - debut), 0.0, 1.0) : 1;
    b.arrosee = c->arrosee.value_or(false);
    // Either the stored flag or the clock is enough, so a plot ripens on time without waiting for
    // a new state. A missing end counts as 0 and so as already past.
    b.prete = c->prete.value_or(false) || fin <= maintenant;
    // duree takes hours: 5400 s left are passed as 1.5. Past the end the remainder is held at 0.
    b.reste = duree(std::max(0.0, fin - maintenant) / 3600);
    out.push_back(std::move(b));
  }
  return out;
}

std::vector<NuveloPanneau::Sachet> NuveloPanneau::sachets(const NuveloJeu* jeu) {
  std::vector<Sachet> out;
  // Without a catalogue there are no seed packets to offer. Otherwise they keep the order
  // plantesTriees gives.
  if (!jeu) return out;
  for (const auto& [id, p] : jeu->plantesTriees()) out.push_back({id, jeu->emoji(id), duree(p.heures.value_or(0))});
  return out;
}

View NuveloPanneau::potager(BuildContext&, const NuveloEtat& e) const {
  const NuveloPanneau self = *this;
  // The timeline calls its closure again after this function has returned, so the closure owns a
  // copy of the state. Between two builds of the panel only the time and the catalogue are read
  // afresh.
  const NuveloEtat etat = e;
  return TimelineView(kPeriodePotager, [self, etat](BuildContext&, WallTime t) {
    const auto& jeu = *self.foyer_->jeu;
    const NuveloJeu* j = jeu ? &*jeu : nullptr;
    std::vector<std::optional<CaseJardin>> cases;
    // Growth, ripeness and time left are worked out again at each tick, with the tick's time first
    // converted to the service's clock.
    for (const auto& b : boites(etat, j, self.maintenantService(t)))
      cases.push_back(b ? std::optional<CaseJardin>(CaseJardin{b->emoji, b->pousse, b->arrosee, b->prete, b->reste})
                        : std::nullopt);
    std::vector<Graine> graines;
    for (const Sachet& s : sachets(j)) graines.push_back({s.id, s.emoji, s.duree});
    JardinInteractif jardin(std::move(cases), std::move(graines), 444, 182,
                            [self](int bac, const std::string& plante) { self.planter(bac, plante); },
                            [self](int bac) { self.arroser(bac); }, [self](int bac) { self.recolter(bac); });
    // The snapshot's pictures must not depend on the second they are taken.
    if (self.options_.apercu) jardin = jardin.fixe(kReferenceDate);
    return jardin.body().tag("nuvelo.potager.jeu");
  });
}

}  // namespace brim
