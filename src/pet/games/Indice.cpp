/*
 * Keeps one short text on screen for a while: dire stores it and starts a task that later empties
 * message, and bulle draws the stored text while the host fades it.
 */
#include "pet/games/Indice.h"

namespace brim {

namespace {
Task<void> effacerPlusTard(WeakPtr<Indice> indice) {
  bool complet = co_await sleep(Seconds{Indice::kDuree});
  Indice* i = indice.get();
  // Checked before i is used, because the Indice may be destroyed during the sleep.
  if (!complet || !i) co_return;
  i->message.reset();
  if (i->redessiner) i->redessiner();
}
}  // namespace

void Indice::dire(std::string texte) {
  // Copied before the move below; bulle reads this copy once message is empty.
  dernier_ = texte;
  message = std::move(texte);
  messageTache.cancel();
  messageTache = effacerPlusTard(weak_.get());
  if (redessiner) redessiner();
}

ui::View Indice::bulle(double opacite) const {
  using namespace ui;
  const std::string& texte = message ? *message : dernier_;
  // Shown from the moment a hint is set, while it fades in.
  if (texte.empty() || (!message && !(opacite > 0))) return EmptyView();
  TextStyle style{Font::system(11, Font::bold).withRounded(), Color::white()};
  return Text(texte, style)
      .fixedSize()
      .padding(EdgeInsets{4, 10, 4, 10})
      .background(Capsule(Color::black(0.65)))
      .opacity(opacite)
      .allowsHitTesting(false)
      .accessibilityLabel(texte)
      .tag("indice");
}

}  // namespace brim
