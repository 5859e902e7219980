/*
 * Gives panel buttons their response to pointer and press, lays content out scrolled or whole, and
 * bobs content while a flag is on. The button's look is worked out afresh from the state passed to
 * its label builder. The bob instead keeps flags between builds and is raised by a main-queue item
 * posted from the build.
 */
#include "pet/panel/Appui.h"

#include "base/MainQueue.h"
#include "base/WeakPtr.h"
#include "ui/ViewHost.h"

#include <memory>

namespace brim {

using namespace ui;

Appui Appui::pour(const ButtonState& s) {
  // Pressed wins over hovered: with both set, the scale is 0.94 and no brightness is added.
  Appui a;
  if (s.pressed)
    a.echelle = 0.94;
  else if (s.hovered && s.enabled)
    a.echelle = 1.02;
  a.eclat = s.hovered && s.enabled && !s.pressed ? 0.07 : 0;
  return a;
}

View Appui::bouton(std::function<void()> action, std::function<View()> label) {
  return Button(std::move(action), [label = std::move(label)](const ButtonState& s) {
    const Appui a = pour(s);
    return label()
        .brightness(a.eclat)
        .scaleEffect(a.echelle)
        .animation(Animation::springy(0.18, 0.65), s.pressed)
        .animation(Animation::easeOut(0.12), s.hovered);
  });
}

View Defile(bool apercu, View contenu) {
  if (apercu) return contenu.frame(FlexFrame{std::nullopt, kUnbounded, std::nullopt, std::nullopt, Alignment::leading()});
  return ScrollView(std::move(contenu));
}

namespace {

struct Bob {
  bool haut = false, on = false;
  WeakPtrFactory<Bob> weak{this};
};

}  // namespace

View Sautille(View contenu, bool on) {
  return Component([contenu, on](BuildContext& ctx) {
    auto& slot = ctx.state<std::shared_ptr<Bob>>("sautille");
    if (!slot) slot = std::make_shared<Bob>();
    Bob& bob = *slot;
    // Only the turn from off to on posts; rebuilds while on leave the running ease alone.
    if (on && !bob.on) {
      // Raised on the next turn inside the endless ease, as on appearing.
      // The host is reached only while this state, which it holds, lives.
      MainQueue::main().post(weakly(bob.weak.get(), [ctx](Bob& b) mutable {
        // Checked again because the bob may have been switched off before this item ran.
        if (b.on) ctx.withAnimation(Animation::easeInOut(0.7).repeatForever(true), [&b] { b.haut = true; });
      }));
    }
    if (!on) bob.haut = false;
    bob.on = on;
    return contenu.offset(0, on && bob.haut ? -3 : 0);
  });
}

}  // namespace brim
