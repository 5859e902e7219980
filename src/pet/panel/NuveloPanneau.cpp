// The panel's state and navigation, its body (waiting figure or content),
// the toast and the scene overlay, and the formatters of time.
#include "pet/panel/NuveloPanneau.h"

#include "pet/figure/NuveloPortrait.h"
#include "pet/panel/NuveloPanneauVues.h"

#include <chrono>
#include <cmath>
#include <memory>

namespace brim {

using namespace ui;

namespace {

constexpr Animation kGlisse = {Animation::Kind::spring, Spring{0.3, 0.86}};

// A change key for the displayed values that the model's spring moves.
double empreinte(const NuveloEtat& e) {
  std::size_t h = std::hash<std::int64_t>{}(e.xp.value_or(0));
  auto mix = [&h](std::int64_t v) { h ^= std::hash<std::int64_t>{}(v) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
  if (e.stats) {
    mix(e.stats->ventre.value_or(-1));
    mix(e.stats->calins.value_or(-1));
    mix(e.stats->toilette.value_or(-1));
    mix(e.stats->energie.value_or(-1));
  }
  mix(e.dort.value_or(false));
  mix(e.coursesFaites.value_or(false));
  mix(e.etoiles.value_or(0));
  return double(h % (1ull << 52));
}

}  // namespace

const char* NuveloPanneau::label(Rubrique r) {
  switch (r) {
    case Rubrique::soins: return "Soins";
    case Rubrique::cuisine: return "Cuisine";
    case Rubrique::potager: return "Potager";
    case Rubrique::journal: return "Journal";
  }
  return "Soins";
}

NuveloPanneau::NuveloPanneau(NuveloFoyer& foyer) : NuveloPanneau(foyer, Options{}) {}

NuveloPanneau::NuveloPanneau(NuveloFoyer& foyer, Options options) : foyer_(&foyer), options_(std::move(options)) {
  if (!options_.hasard) options_.hasard = hasardSysteme();
}

// ---- State and navigation ----

NuveloPanneau::Etat& NuveloPanneau::etat(BuildContext& ctx) const {
  return ctx.state<Etat>("panneau", Etat{options_.rubrique, options_.choix, options_.marmite, {}, 1, nullptr, 0});
}

Transition NuveloPanneau::glisse(double sens) {
  return Transition::asymmetric(Transition::offset(14 * sens, 0).combined(Transition::opacity()),
                                Transition::offset(-10 * sens, 0).combined(Transition::opacity()));
}

void NuveloPanneau::glisserVers(BuildContext ctx, double sens, std::function<void(Etat&)> change) const {
  Etat& st = etat(ctx);
  if (st.sens == sens) {
    st.aVenir = nullptr;  // the newer change wins
    ctx.withAnimation(kGlisse, [&] { change(st); });
    return;
  }
  // A leaving view slides with the transition of the last build that showed
  // it: when the direction turns, build once with the new direction, then
  // make the change, so that the leaving view slides the new way too.
  st.sens = sens;
  st.aVenir = std::move(change);
  ++st.reports;
  ctx.invalidate();
}

void NuveloPanneau::appliquerReport(BuildContext ctx) const {
  Etat& st = etat(ctx);
  if (!st.aVenir) return;
  auto change = std::move(st.aVenir);
  st.aVenir = nullptr;
  ctx.withAnimation(kGlisse, [&] { change(st); });
}

void NuveloPanneau::allerA(BuildContext ctx, std::optional<Choix> choix) const {
  glisserVers(ctx, choix ? 1 : -1, [choix](Etat& st) { st.choix = choix; });
}

void NuveloPanneau::changerRubrique(BuildContext ctx, Rubrique r) const {
  Etat& st = etat(ctx);
  auto position = [](Rubrique x) {
    for (std::size_t i = 0; i < kRubriques.size(); ++i)
      if (kRubriques[i] == x) return int(i);
    return 0;
  };
  if (st.rubrique == r && !st.aVenir) return;
  glisserVers(ctx, position(r) < position(st.rubrique) ? -1 : 1, [r](Etat& e) {
    e.rubrique = r;
    // Coming back to the care section shows its tiles.
    e.choix = std::nullopt;
  });
}

void NuveloPanneau::presser(BuildContext ctx, const Tuile& t) const {
  if (t.off) return;
  if (t.gerbe) {
    Etat& st = etat(ctx);
    ++st.tirs[t.cleTir()];
    ctx.invalidate();
  }
  if (!t.geste.empty()) foyer_->geste(t.geste);
  if (t.ouvre) allerA(ctx, t.ouvre);
}

void NuveloPanneau::cuire(Etat& st) const {
  Json ids = Json::array();
  for (const auto& id : st.marmite) ids.push_back(id);
  foyer_->geste("cuisiner", Json{{"ingredients", std::move(ids)}});
  // Emptied whatever the service answers: a refused cook comes back
  // through the state, not the pot.
  st.marmite.clear();
}

void NuveloPanneau::planter(int bac, const std::string& plante) const {
  foyer_->geste("planter", Json{{"case", bac}, {"plante", plante}});
}
void NuveloPanneau::arroser(int bac) const { foyer_->geste("arroser", Json{{"case", bac}}); }
void NuveloPanneau::recolter(int bac) const { foyer_->geste("recolter", Json{{"case", bac}}); }

double NuveloPanneau::maintenantService(WallTime date) const {
  return std::chrono::duration<double>(date.time_since_epoch()).count() + foyer_->decalage;
}

bool NuveloPanneau::lowBat(const std::optional<BatteryInfo>& battery) { return battery && battery->percent < 20; }

// ---- Formatters ----

std::string NuveloPanneau::duree(double heures) {
  const double m = std::round(heures * 60);
  // Beyond what 64 bits count, or not a number: no duration to tell.
  if (!std::isfinite(m) || m >= 9.2e18 || m <= -9.2e18) return "—";
  const auto minutes = static_cast<std::int64_t>(m);
  if (minutes <= 59) return std::to_string(std::max<std::int64_t>(1, minutes)) + " min";
  const std::int64_t h = minutes / 60, r = minutes % 60;
  if (r == 0 || h > 2) return std::to_string(h) + " h";
  return std::to_string(h) + " h " + std::to_string(r);
}

std::string NuveloPanneau::ilYa(std::optional<double> quandMs, double maintenant) {
  if (!quandMs || !std::isfinite(*quandMs) || !std::isfinite(maintenant)) return "";
  const double s = maintenant - *quandMs / 1000;
  if (s < 60) return "à l'instant";
  auto entier = [](double q) -> std::optional<std::string> {
    if (!(q < 9.2e18)) return std::nullopt;
    return std::to_string(static_cast<std::int64_t>(std::trunc(q)));
  };
  std::optional<std::string> n;
  const char* unite;
  if (s < 3600) {
    n = entier(s / 60), unite = " min";
  } else if (s < 86400) {
    n = entier(s / 3600), unite = " h";
  } else {
    n = entier(s / 86400), unite = " j";
  }
  return n ? "il y a " + *n + unite : "";
}

// ---- Body ----

const std::optional<NuveloScene>& NuveloPanneau::sceneMontree() const {
  return options_.sceneApercu ? options_.sceneApercu : *foyer_->scene;
}

View NuveloPanneau::body() const {
  const NuveloPanneau self = *this;
  View v = Component([self](BuildContext& ctx) {
    BuildContext c = ctx;
    return self.contenu(ctx).onChange(double(self.etat(ctx).reports), [self, c] { self.appliquerReport(c); });
  });
  if (options_.apercu) return v.tag("nuvelo.panneau");
  // Each showing re-reads, then marks the partner's words read; the model
  // outlives none of this for sure, so the task holds it weakly.
  std::weak_ptr<NuveloFoyer> w = foyer_->weak_from_this();
  return v
      .onAppear([w] {
        auto m = w.lock();
        if (!m) return;
        Task<void> t = m->relire();
        t.onDone([w] {
          if (auto f = w.lock()) f->marquerLus();
        });
      })
      .onChange(double(foyer_->motsNonLus()),
                [w](double, double n) {
                  if (auto m = w.lock(); m && n > 0) m->marquerLus();
                })
      .tag("nuvelo.panneau");
}

View NuveloPanneau::attente() const {
  const TextStyle style{Font{12, Font::semibold, true}, Color::white(0.5)};
  return VStack({NuveloPortrait{.humeur = "calme", .size = 56}.body(), Text("Nuvelo arrive…", style).tag("nuvelo.attente")},
                6)
      .frame(FlexFrame{std::nullopt, kUnbounded, std::nullopt, kUnbounded, Alignment::center()});
}

View NuveloPanneau::contenu(BuildContext& ctx) const {
  const auto& shown = *foyer_->etat;
  if (!shown) return attente();
  const NuveloEtat& e = *shown;
  Etat& st = etat(ctx);

  View section;
  switch (st.rubrique) {
    case Rubrique::soins: section = soins(ctx, e); break;
    case Rubrique::cuisine: section = cuisine(ctx, e); break;
    case Rubrique::potager: section = potager(ctx, e); break;
    case Rubrique::journal: section = journal(ctx, e); break;
  }
  // Exactly the height offered, the content at its top: a section taller
  // than that (the snapshot's unscrolled journal) runs off the bottom
  // instead of growing the column, which would push the header off the top.
  std::vector<View> zone{section.frame(FlexFrame{std::nullopt, kUnbounded, 0, kUnbounded, Alignment::top()})
                             .id(label(st.rubrique))
                             .transition(glisse(st.sens))};
  const auto& flash = *foyer_->flash;
  if (flash) zone.push_back(toast());
  const bool montre = flash.has_value();
  View aire = ZStack(std::move(zone), Alignment::bottom())
                  .animation(montre ? Animation::springy(0.3, 0.8) : Animation::easeOut(0.25), montre ? 1.0 : 0.0);

  View colonne = VStack({entete(ctx, e), rubriques(ctx), aire}, 10, HAlign::center)
                     .padding(EdgeInsets{8, 18, 12, 18})
                     .animation(Animation::springy(0.45, 0.8), empreinte(e));
  std::vector<View> couches{colonne};
  const auto& sc = sceneMontree();
  // The overlay fades in and out with the springs the model publishes its
  // scene in (a start, then an end).
  if (sc)
    couches.push_back(scene(*sc, e).id("scene").transition(
        Transition::asymmetric(Transition::opacity().animation(Animation::springy(0.4, 0.8)),
                               Transition::opacity().animation(Animation::springy(0.4, 0.85)))));
  const double debut = sc ? secondsSinceReferenceDate(sc->debut) : std::nan("");
  return ZStack(std::move(couches)).animation(Animation::easeOut(0.2), std::isnan(debut) ? -1.0 : debut);
}

View NuveloPanneau::toast() const {
  const TextStyle style{Font{11, Font::semibold, true}, *foyer_->flashErreur ? kErreur : Color::white()};
  return Text(**foyer_->flash, style)
      .padding(EdgeInsets{5, 12, 5, 12})
      .background(Capsule(Color::rgb(0.16, 0.16, 0.16)))
      .overlay(Stroke(Shape::capsule(), Color::white(0.1), StrokeStyle{1, LineCap::butt, StrokePlacement::inside}))
      .id("toast")
      .transition(Transition::move(Edge::bottom).combined(Transition::opacity()))
      .tag("nuvelo.toast");
}

View NuveloPanneau::scene(const NuveloScene& s, const NuveloEtat& e) const {
  View halo = Canvas("nuvelo.halo", 0, [](Painter& p, Size box, WallTime) {
    const Point c{box.width / 2, box.height / 2};
    p.fill(Path::rect({0, 0, box.width, box.height}),
           RadialGradient{{{0, Color::black(0.6)}, {1, Color::black(0)}}, c, 30, 210});
  });
  return ZStack({halo, panneau::sceneVue(s, e).offset(0, -22)}).allowsHitTesting(false).tag("nuvelo.scene");
}

}  // namespace brim
