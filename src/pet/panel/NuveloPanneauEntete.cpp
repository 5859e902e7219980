// The header (portrait with its burst, level line, four gauges) and the
// section bar.
#include "pet/figure/NuveloPortrait.h"
#include "pet/panel/Appui.h"
#include "pet/panel/NuveloPanneau.h"
#include "pet/panel/NuveloPanneauVues.h"

#include <algorithm>
#include <limits>

namespace brim {

using namespace ui;
using panneau::style;

namespace {

constexpr Color kRouge = Color::rgb(1.0, 0.45, 0.4);
constexpr Color kOrange = Color::rgb(1.0, 0.75, 0.35);
constexpr const char* kEtoilesBulle = "Étoiles : Solvie les gagne en travaillant dans Nuvelo";

}  // namespace

// ---- Values ----

double NuveloPanneau::xpFraction(const NuveloEtat& e) {
  // An unknown level and a last level both count as complete, so the bar is full. xpBulle makes
  // the same test, which keeps the bar and its tooltip in agreement.
  if (!e.niveau || !e.niveau->suivant) return 1;
  const std::int64_t bas = e.niveau->xp.value_or(0);
  // One above the current threshold, held at the 64-bit limit.
  const std::int64_t haut =
      e.niveau->suivant->xp.value_or(bas == std::numeric_limits<std::int64_t>::max() ? bas : bas + 1);
  const double xp = double(e.xp.value_or(0));
  // Measures progress inside the level, not from zero: with thresholds 100 and 300, 150 xp gives
  // 50 / 200 = 0.25. The subtraction is done in doubles, so distant 64-bit bounds cannot overflow,
  // and the divisor is held at 1 or more for thresholds that are equal or reversed.
  const double f = (xp - double(bas)) / std::max(1.0, double(haut) - double(bas));
  // Xp below the current threshold shows an empty bar, and xp past the next one, before the level
  // itself has moved, a full one.
  return std::clamp(f, 0.0, 1.0);
}

std::string NuveloPanneau::xpBulle(const NuveloEtat& e) {
  if (!e.niveau || !e.niveau->suivant) return "Niveau maximum";
  const auto& s = *e.niveau->suivant;
  // Unlike the bar, the text shows the raw total against the next threshold: the 150 xp of a 100
  // to 300 level reads "150 / 300 XP", then the next level's name.
  return std::to_string(e.xp.value_or(0)) + " / " + std::to_string(s.xp.value_or(0)) + " XP → " + s.nom.value_or("");
}

Color NuveloPanneau::jaugeCouleur(std::optional<std::int64_t> valeur) {
  // Both limits are strict: 19 is red, 20 and 39 are orange, 40 is white. A missing value counts
  // as 0 and is therefore red.
  const double v = double(valeur.value_or(0)) / 100;
  if (v < 0.2) return kRouge;
  if (v < 0.4) return kOrange;
  return Color::white(0.85);
}

double NuveloPanneau::jaugePart(std::optional<std::int64_t> valeur) {
  // Out-of-range values stay inside the bar: 130 fills it and -5 empties it, as does a missing
  // value.
  return std::clamp(double(valeur.value_or(0)) / 100, 0.0, 1.0);
}

bool NuveloPanneau::sale(const NuveloEtat& e) {
  // A missing value counts as a full 100 here, the opposite of jaugeCouleur, so that the figure is
  // not drawn dirty for want of data. The limit matches the red one: 19 is dirty, 20 is not.
  const std::int64_t toilette = e.stats && e.stats->toilette ? *e.stats->toilette : 100;
  return toilette < 20;
}

// ---- Header ----

View NuveloPanneau::entete(BuildContext&, const NuveloEtat& e) const {
  // This one flag sets the portrait's opacity, its scale and the value handed to its animation, so
  // that they change together when a scene appears or ends.
  const bool enScene = sceneMontree().has_value();
  NuveloPortrait portrait{.humeur = e.humeur.value_or("calme"),
                          .dort = e.dort.value_or(false),
                          .malade = e.malade.value_or(false),
                          .accessoire = e.accessoire,
                          .sale = sale(e),
                          .size = 54,
                          .hop = *foyer_->bond};
  // Fade and scale apply to the portrait inside a fixed 84 × 66 frame: the rest of the header does
  // not move when it shrinks, and the burst added around the frame is not dimmed with it.
  View bloc = ZStack({portrait.body()
                          .opacity(enScene ? 0.15 : 1)
                          .scaleEffect(enScene ? 0.8 : 1)
                          .animation(Animation::springy(0.4, 0.75), enScene ? 1.0 : 0.0)
                          .tag("nuvelo.portrait")})
                  .frame(84, 66);
  const NuveloEclat& eclat = *foyer_->eclat;
  bloc = Gerbe{eclat.emoji, eclat.n, 13, options_.hasard}.sur(bloc).tag("nuvelo.portraitBloc");

  const std::int64_t etoiles = e.etoiles.value_or(0);
  // "P1" stands in both when there is no level and when the level has no name. The star count is
  // passed as text and as a number, and the two must come from the same value.
  View niveau = HStack({Text(e.niveau && e.niveau->nom ? *e.niveau->nom : "P1", style(13, Font::bold, true, Color::white()))
                            .tag("nuvelo.niveau"),
                        xpBarre(e).frame(92, std::nullopt),
                        Spacer(0),
                        NumericText("⭐ " + std::to_string(etoiles), style(11, Font::semibold, true, Color::white(0.7)),
                                    double(etoiles))
                            .help(kEtoilesBulle)
                            .tag("nuvelo.etoiles")},
                       6);
  const std::optional<NuveloEtat::Stats> stats = e.stats;
  // Picks one gauge by pointer to member, so a home without stats yields four empty values instead
  // of a dereferenced empty optional. It holds the local copy by reference and must not outlive
  // this call.
  auto val = [&stats](std::optional<std::int64_t> NuveloEtat::Stats::*champ) {
    return stats ? (*stats).*champ : std::nullopt;
  };
  View jauges = Grid({GridItem::flexible(), GridItem::flexible()},
                     {jauge("🍽️", "Ventre", val(&NuveloEtat::Stats::ventre)),
                      jauge("❤️", "Câlins", val(&NuveloEtat::Stats::calins)),
                      jauge("🛁", "Toilette", val(&NuveloEtat::Stats::toilette)),
                      jauge("⚡", "Énergie", val(&NuveloEtat::Stats::energie))},
                     12, 6);
  return HStack({bloc, VStack({niveau, jauges}, 6, HAlign::leading)}, 14).tag("nuvelo.entete");
}

View NuveloPanneau::xpBarre(const NuveloEtat& e) const {
  return panneau::barre(xpFraction(e), vert, 4, Animation::springy(0.5, 0.8)).help(xpBulle(e)).tag("nuvelo.xp");
}

View NuveloPanneau::jauge(const char* emoji, const char* nom, std::optional<std::int64_t> valeur) const {
  // The number is printed as received while the bar is clamped: a value of 130 reads "130" beside
  // a full bar, and a missing one reads "0" beside an empty one.
  const std::int64_t n = valeur.value_or(0);
  TextStyle chiffre = style(10, Font::semibold, true, Color::white(0.5));
  // Digits of equal width, in a 22-point column aligned to the right, keep the number from
  // shifting as it counts.
  chiffre.font.monospacedDigits = true;
  return HStack({Text(emoji, style(11, Font::regular, false, Color::white())).fixedSize(),
                 panneau::barre(jaugePart(valeur), jaugeCouleur(valeur), 5, Animation::springy(0.45, 0.72)),
                 NumericText(std::to_string(n), chiffre, double(n)).frame(22, std::nullopt, Alignment::trailing())},
                6)
      .help(nom)
      .tag(std::string("nuvelo.jauge.") + nom);
}

// ---- Section bar ----

View NuveloPanneau::rubriques(BuildContext& ctx) const {
  const Etat& st = etat(ctx);
  // The taps run after this call has returned, and the panel itself may be a temporary, as it is
  // in NuveloView. The actions therefore hold a copy of it, not `this`.
  const NuveloPanneau self = *this;
  std::vector<View> items;
  for (Rubrique r : kRubriques) {
    const bool courante = st.rubrique == r;
    // Only the journal's pill can carry the dot, and only while there are unread notes.
    const bool point = r == Rubrique::journal && foyer_->motsNonLus() > 0;
    items.push_back(Appui::bouton([self, ctx, r] { self.changerRubrique(ctx, r); },
                                  [r, courante, point] {
                                    std::vector<View> rang{Text(label(r), style(11, Font::semibold, true,
                                                                                courante ? Color::black() : Color::white(0.6)))};
                                    if (point) rang.push_back(Circle(rose).frame(5, 5).tag("nuvelo.nonLu"));
                                    return HStack(std::move(rang), 4)
                                        .padding(EdgeInsets{5, 11, 5, 11})
                                        .background(Capsule(courante ? Color::white() : Color::white(0.07)))
                                        .contentShape(Shape::capsule())
                                        // The kitchen's steam rises over the pills at every frame.
                                        .kept(std::string("nuvelo.pilule|") + label(r));
                                  })
                        .tag(std::string("nuvelo.pilule.") + label(r)));
  }
  items.push_back(Spacer(0));
  const bool occupe = foyer_->occupe();
  // The busy dot stays in the row and only its opacity changes. Adding and removing it would leave
  // nothing to fade out and would alter the row's layout.
  items.push_back(Circle(Color::white(0.5))
                      .frame(4, 4)
                      .opacity(occupe ? 1 : 0)
                      .animation(Animation::easeInOut(0.2), occupe ? 1.0 : 0.0)
                      .tag("nuvelo.occupe"));
  return HStack(std::move(items), 6);
}

}  // namespace brim
