/*
 * Draws the two ways to share the current file as tiles and runs the desktop share behind the
 * first. body() puts a copy of the view into that tile's button, and shareAirDrop() asks for the
 * file afresh at the click. The callbacks may be empty and are tested before use.
 */
#include "files/view/ChoiceView.h"

#include "files/view/ShareLabel.h"
#include "platform/ShareService.h"

namespace brim {

using namespace ui;

void ChoiceView::shareAirDrop() const {
  auto url = in_.droppedURL ? in_.droppedURL() : std::nullopt;
  // Home shows even when there turns out to be no file or no service.
  if (in_.showHome) in_.showHome();
  if (!url || !in_.share || !in_.share->available()) return;
  // Taken off the shelf only once handed over, and only if it is still the current file.
  auto stillCurrent = in_.droppedURL;
  // Copied out of in_, so the completion does not need this view to exist when it runs.
  auto clear = in_.clearDroppedURL;
  in_.share->share({*url}, [url, stillCurrent, clear](bool handedOver) {
    if (handedOver && clear && stillCurrent && stillCurrent() == url) clear();
  });
}

View ChoiceView::body() const {
  const bool canShare = in_.share && in_.share->available();
  auto tile = [](const char* symbol, const std::string& text, Color fg, Color bg) {
    // A device's long name keeps clear of the tile's rounded edge.
    TextStyle name{Font::system(12, Font::semibold), fg};
    // The name has 100 of the tile's 120 points and may shrink from 12 to 9.6 points to fit.
    name.minimumScale = 0.8;
    return VStack({Symbol(symbol, 24, fg), Text(text, name).tag("choice.tile.name")}, 8)
        .padding(EdgeInsets{0, 10, 0, 10})
        .frame(120, 80)
        .background(RoundedRectangle(14, bg));
  };
  ChoiceView self = *this;
  const ShareLabel share = ShareLabel::of(in_.share);
  View airdrop = tile(share.symbol(), share.title(), Color::white(), Color::white(0.08));
  View veydrop = tile("paperplane.fill", "VeyDrop", in_.accent, in_.accent.opacity(0.12));
  return VStack({Text("Partager le fichier", TextStyle{Font::system(14, Font::bold), Color::white()}),
                 HStack({Button([self] { self.shareAirDrop(); }, [airdrop](const ButtonState&) { return airdrop; })
                             .disabled(!canShare)
                             .opacity(canShare ? 1 : 0.55)
                             .tag("choice.airdrop"),
                         Button([show = in_.showDrop] { if (show) show(); }, [veydrop](const ButtonState&) { return veydrop; })
                             .tag("choice.veydrop")},
                        16)},
                16)
      .frame(in_.size.width, in_.size.height);
}

}  // namespace brim
