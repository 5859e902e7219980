// The journal: the partner's notes on pink cards, then the pet's events,
// each with its age on the service's clock.
#include "pet/panel/Appui.h"
#include "pet/panel/NuveloPanneau.h"
#include "pet/panel/NuveloPanneauVues.h"

#include "ui/ViewHost.h"

#include <algorithm>

namespace brim {

using namespace ui;
using panneau::style;

View NuveloPanneau::journal(BuildContext& ctx, const NuveloEtat& e) const {
  // The clock is read once for the whole list, so the ages of notes and events are all counted
  // from the same instant.
  const double maintenant = maintenantService(ctx.date());
  // Each row's text is sized before its flexible space, so that a text with
  // room beside it is neither wrapped nor cut at half the row.
  std::vector<View> pile;
  if (e.mots) {
    // The first six notes are shown in the order received; nothing is sorted here, so the choice
    // of which notes appear rests on the list's own order.
    const std::size_t n = std::min<std::size_t>(6, e.mots->size());
    for (std::size_t i = 0; i < n; ++i) {
      const NuveloEtat::Mot& m = (*e.mots)[i];
      TextStyle texte = style(11.5, Font::medium, true, Color::white());
      texte.lineLimit = 0;
      // The row is aligned at the top: when a long note wraps, its emoji and its age stay level
      // with the first line.
      pile.push_back(HStack({Text("💌", style(12, Font::regular, false, Color::white())).fixedSize(),
                             Text(m.texte.value_or(""), texte).fixedSize(false, true).layoutPriority(1).tag("nuvelo.mot.texte"),
                             Spacer(4),
                             Text(ilYa(m.quand, maintenant), style(9.5, Font::regular, false, Color::white(0.4))).fixedSize()},
                            8, VAlign::top)
                         .padding(EdgeInsets{7, 10, 7, 10})
                         .background(RoundedRectangle(10, rose.opacity(0.13)))
                         .id("mot." + m.id)
                         .tag("nuvelo.mot"));
    }
  }
  if (e.journal) {
    const std::size_t n = std::min<std::size_t>(8, e.journal->size());
    for (std::size_t i = 0; i < n; ++i) {
      // Events take their index as id, whereas notes carry their own. An event inserted at the
      // front thus passes its row's id on, and each older one takes the id of the row below.
      const NuveloEtat::Evenement& ev = (*e.journal)[i];
      // The 18-point frame makes the texts start at the same place whatever the width of the
      // emoji.
      pile.push_back(HStack({Text(ev.emoji.value_or("•"), style(11, Font::regular, false, Color::white())).frame(18, std::nullopt),
                             Text(ev.texte.value_or(""), style(11, Font::regular, false, Color::white(0.75)))
                                 .layoutPriority(1)
                                 .tag("nuvelo.evenement.texte"),
                             Spacer(4),
                             Text(ilYa(ev.quand, maintenant), style(9.5, Font::regular, false, Color::white(0.35))).fixedSize()},
                            8)
                         .padding(EdgeInsets::horizontal(4))
                         .id("evenement." + std::to_string(i))
                         .tag("nuvelo.evenement"));
    }
  }
  // Shown only when both lists are missing or empty: a single note or event is enough to replace
  // it.
  if (pile.empty())
    pile.push_back(Text("Rien encore : la vie de Nuvelo s'écrira ici.", style(11, Font::regular, false, Color::white(0.45)))
                       .tag("nuvelo.journalVide"));
  return Defile(options_.apercu, VStack(std::move(pile), 6, HAlign::leading).padding(EdgeInsets{0, 0, 24, 0}));
}

}  // namespace brim
