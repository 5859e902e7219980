// The care section: six tiles, or the feed picker or the wardrobe in their
// place, with the chips and the back header they are made of.
#include "pet/panel/Appui.h"
#include "pet/panel/NuveloPanneau.h"
#include "pet/panel/NuveloPanneauVues.h"

#include <algorithm>

namespace brim {

using namespace ui;
using panneau::style;

// ---- Values ----

std::array<NuveloPanneau::Tuile, 6> NuveloPanneau::tuiles(bool endormi, bool faites) {
  // The three flags are, in order, the chevron, the highlight and the disabled state. Asleep, the
  // pet can be neither bathed nor fed, but it can still be hugged, woken and dressed. Shopping is
  // highlighted until it is done, then disabled. The feed and dress tiles carry a Choix instead of
  // a gesture key: soins draws the matching picker in place of the tiles.
  return {{
      {"🤗", "Câlin", std::nullopt, "❤️", false, false, false, "calin"},
      {"🛁", "Bain", std::nullopt, "🫧", false, false, endormi, "bain"},
      {"🍽️", "Nourrir", std::nullopt, std::nullopt, true, false, endormi, "", Choix::nourrir},
      {"🛒", faites ? "Courses faites" : "Faire les courses", "courses", "🥕", false, !faites, faites, "courses"},
      {endormi ? "☀️" : "💤", endormi ? "Réveiller" : "Coucher", "dodo", endormi ? "☀️" : "💤", false, false, false,
       endormi ? "reveil" : "dodo"},
      {"✨", "Habiller", std::nullopt, std::nullopt, true, false, false, "", Choix::habiller},
  }};
}

std::string NuveloPanneau::fois(std::optional<std::int64_t> n) {
  // One unit is not worth a count: a missing number, 0 and 1 give an empty text, which puce takes
  // as a sign to add nothing, and 3 gives "×3".
  if (!n || *n < 2) return "";
  return "×" + std::to_string(*n);
}

std::vector<NuveloPanneau::Puce> NuveloPanneau::aManger(const NuveloEtat& e, const NuveloJeu* jeu) {
  std::vector<Puce> out;
  // std::map keeps ids in ascending byte order.
  if (e.frigo)
    for (const auto& [id, n] : *e.frigo) {
      // Cooked dishes come first. An entry whose count has dropped to 0 may still be in the
      // fridge, and it gets no chip.
      if (n <= 0) continue;
      // A dish stays on offer without the catalogue, under a generic emoji and its bare id.
      std::string label = (jeu ? jeu->emoji(id) : std::string("🍽️")) + " " + (jeu ? jeu->nom(id) : id);
      out.push_back({std::move(label), n, true, false, false, "nourrir", Json{{"plat", id}}});
    }
  // Raw ingredients, on the other hand, need the catalogue, since only its cru set says which may
  // be eaten as they are. Their chips send "ingredient" where dishes send "plat", and they lack
  // the dishes' stronger tint.
  if (e.inventaire && jeu && jeu->cru)
    for (const auto& [id, n] : *e.inventaire) {
      if (n <= 0 || !jeu->cru->contains(id)) continue;
      out.push_back({jeu->emoji(id) + " " + jeu->nom(id), n, false, false, false, "nourrir", Json{{"ingredient", id}}});
    }
  return out;
}

std::vector<NuveloPanneau::Puce> NuveloPanneau::garderobe(const NuveloEtat& e, const NuveloJeu* jeu) {
  std::vector<Puce> out;
  // Taking the accessory off is the same gesture with a null id. This chip is marked as chosen
  // when nothing is worn, and it is the only one when there is no catalogue.
  out.push_back({"Rien", std::nullopt, false, !e.accessoire.has_value(), false, "habiller", Json{{"accessoire", nullptr}}});
  if (!jeu || !jeu->accessoires) return out;
  std::vector<std::pair<std::string, NuveloJeu::Accessoire>> liste(jeu->accessoires->begin(), jeu->accessoires->end());
  // By level; equal levels by id, so the same catalogue draws the same row.
  std::stable_sort(liste.begin(), liste.end(), [](const auto& a, const auto& b) {
    // An accessory without a level is sorted as level 0. The sort must stay stable, because ties
    // are left in the order they were copied in.
    return a.second.niveau.value_or(0) < b.second.niveau.value_or(0);
  });
  const std::vector<std::string> possedes = e.accessoires.value_or(std::vector<std::string>{});
  for (const auto& [id, a] : liste) {
    const bool possede = std::find(possedes.begin(), possedes.end(), id) != possedes.end();
    std::string label = a.emoji.value_or("") + " ";
    if (possede) {
      label += a.nom.value_or(id);
    } else {
      // What is not yet owned shows the level it belongs to instead of its name. The question mark
      // remains when the catalogue has no such level or the level has no name.
      std::string nomNiveau = "?";
      if (jeu->niveaux)
        for (const auto& n : *jeu->niveaux)
          if (n.n == a.niveau) {
            if (n.nom) nomNiveau = *n.nom;
            break;
          }
      label += "Niveau " + nomNiveau;
    }
    // Accessories not owned are listed but disabled. With nothing worn, the comparison with the
    // empty optional is false for each id.
    out.push_back({std::move(label), std::nullopt, false, e.accessoire == id, !possede, "habiller", Json{{"accessoire", id}}});
  }
  return out;
}

// ---- Views ----

View NuveloPanneau::soins(BuildContext& ctx, const NuveloEtat& e) const {
  const Etat& st = etat(ctx);
  View vue;
  // The key gives each of the three contents its own identity, so going from one to another
  // replaces the view, with a slide in the direction of st.sens, instead of updating it in place.
  std::string cle;
  if (st.choix == Choix::nourrir) {
    vue = nourrir(ctx, e), cle = "nourrir";
  } else if (st.choix == Choix::habiller) {
    vue = habiller(ctx, e), cle = "habiller";
  } else {
    std::vector<View> cases;
    // Missing flags count as awake and shopping not done, which leaves each tile enabled.
    for (const Tuile& t : tuiles(e.dort.value_or(false), e.coursesFaites.value_or(false))) cases.push_back(tuile(ctx, t));
    vue = Grid({GridItem::flexible(), GridItem::flexible(), GridItem::flexible()}, std::move(cases), 8, 8);
    cle = "tuiles";
  }
  return ZStack({vue.id(cle).transition(glisse(st.sens))}, Alignment::top());
}

View NuveloPanneau::tuile(BuildContext& ctx, const Tuile& t) const {
  const Etat& st = etat(ctx);
  const NuveloPanneau self = *this;
  const Color encre = t.vedette ? Color::black() : Color::white();
  // The action and the label both copy the tile: soins takes it from a temporary array that is
  // gone before any tap.
  View bouton = Appui::bouton([self, ctx, t] { self.presser(ctx, t); },
                              [t, encre] {
                                TextStyle titre = style(11.5, Font::semibold, true, encre);
                                // In a narrow column the title may shrink to 80 % of its size,
                                // while the emoji keeps its own.
                                titre.minimumScale = 0.8;
                                std::vector<View> rang{Text(t.emoji, style(15, Font::regular, false, encre)).fixedSize(),
                                                       Text(t.titre, titre).layoutPriority(1), Spacer(0)};
                                if (t.plus) rang.push_back(Symbol("chevron.right", 8, encre.opacity(0.4)));
                                const Shape fond = Shape::roundedRect(11);
                                return HStack(std::move(rang), 7)
                                    .padding(EdgeInsets::horizontal(10))
                                    .frame(FlexFrame{std::nullopt, kUnbounded, 38, 38, Alignment::leading()})
                                    .background(Fill(fond, t.vedette ? vert : Color::white(0.07)))
                                    .overlay(Stroke(fond, Color::white(t.vedette ? 0 : 0.06),
                                                    StrokeStyle{1, LineCap::butt, StrokePlacement::inside}))
                                    .contentShape(fond);
                              })
                    .disabled(t.off)
                    .opacity(t.off ? 0.4 : 1);
  // A key that has not fired yet has no entry and counts as 0. The state is const here, so the
  // lookup must not create one.
  auto tir = st.tirs.find(t.cleTir());
  // The burst is laid around the finished button, outside its opacity: the shopping tile can turn
  // pale once the errand is done without dimming its own burst. The tag follows the title, so it
  // changes along with it, for instance from "Coucher" to "Réveiller".
  return Gerbe{t.gerbe.value_or("✨"), tir == st.tirs.end() ? 0 : tir->second, 11, options_.hasard}
      .sur(bouton)
      .tag("nuvelo.tuile." + t.titre);
}

View NuveloPanneau::retour(BuildContext& ctx, const std::string& titre) const {
  const NuveloPanneau self = *this;
  // Going back is a move to no choice at all, the case in which soins draws the tiles.
  View bouton = Appui::bouton([self, ctx] { self.allerA(ctx, std::nullopt); },
                              [] {
                                return Symbol("chevron.left", 10, Color::white(0.7))
                                    .frame(22, 22)
                                    .background(Circle(Color::white(0.08)))
                                    .contentShape(Shape::circle());
                              })
                    .tag("nuvelo.retour");
  return HStack({bouton, Text(titre, style(12, Font::bold, true, Color::white(0.8))), Spacer(0)}, 6);
}

View NuveloPanneau::puce(BuildContext& ctx, const Puce& p) const {
  const NuveloPanneau self = *this;
  View bouton = Appui::bouton(
                    [self, ctx, p] {
                      // The gesture is sent before the picker closes, and its outcome is not
                      // looked at here. The chip supplies both the name and the payload, so food
                      // and clothes share this one path.
                      self.foyer_->geste(p.geste, p.extra);
                      self.allerA(ctx, std::nullopt);
                    },
                    [p] {
                      const Color encre = p.choisi ? Color::black() : Color::white();
                      std::vector<View> rang{Text(p.label, style(11, Font::semibold, true, encre)).fixedSize()};
                      if (!fois(p.n).empty())
                        rang.push_back(Text(fois(p.n), style(11, Font::semibold, true,
                                                             p.choisi ? Color::black(0.5) : Color::white(0.45))));
                      // Being chosen wins over being strong: a chosen chip is white with black
                      // text, a strong one has a green tint, and the others a faint white.
                      const Color fond = p.choisi ? Color::white() : p.fort ? vert.opacity(0.28) : Color::white(0.08);
                      return HStack(std::move(rang), 4)
                          .padding(EdgeInsets{6, 10, 6, 10})
                          .background(Capsule(fond))
                          .contentShape(Shape::capsule());
                    })
                    .disabled(p.off)
                    .opacity(p.off ? 0.35 : 1);
  return bouton.tag("nuvelo.puce." + p.label);
}

View NuveloPanneau::nourrir(BuildContext& ctx, const NuveloEtat& e) const {
  const auto& jeu = *foyer_->jeu;
  std::vector<View> puces;
  for (const Puce& p : aManger(e, jeu ? &*jeu : nullptr)) puces.push_back(puce(ctx, p));
  std::vector<View> pile{retour(ctx, "Qu'est-ce qu'on lui donne ?")};
  // Raw ingredients count too: the message appears only when there is neither a dish nor anything
  // to eat raw. The test has to come before the chips are moved into the flow below.
  if (puces.empty())
    pile.push_back(Text("Frigo vide : fais les courses ou cuisine un petit plat.", style(11, Font::regular, false, Color::white(0.5)))
                       .tag("nuvelo.frigoVide"));
  pile.push_back(Defile(options_.apercu, Flux(std::move(puces))));
  return VStack(std::move(pile), 8, HAlign::leading);
}

View NuveloPanneau::habiller(BuildContext& ctx, const NuveloEtat& e) const {
  const auto& jeu = *foyer_->jeu;
  std::vector<View> puces;
  for (const Puce& p : garderobe(e, jeu ? &*jeu : nullptr)) puces.push_back(puce(ctx, p));
  // No message for an empty list is needed, since garderobe returns at least the "Rien" chip.
  return VStack({retour(ctx, "Garde-robe"), Flux(std::move(puces))}, 8, HAlign::leading);
}

}  // namespace brim
