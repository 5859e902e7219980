/*
 * Builds the collapsed island from plain inputs, and the first case that applies wins: the
 * overlay, the live wings, the peeking mascot, then an empty area. In the wings the cover has
 * priority on the left and the badge on the right, so a playing track with unread messages shows
 * the cover beside the badge.
 */
#include "island/views/CollapsedView.h"

#include "island/kit/VeyCharacter.h"
#include "island/kit/Waveform.h"
#include "island/views/CoverArt.h"
#include "island/views/NoticeIcon.h"

namespace brim {

using namespace ui;

View CollapsedView::parlorinIcon() const {
  return NoticeIcon(VeyNotif(VeyNotif::Source::parlorin, "", ""), 18, icons_, screens_, in_.accent).body();
}

View CollapsedView::unreadBadge() const {
  const int n = in_.unreadBadge;
  const TextStyle style{Font::system(10.5, Font::heavy).withRounded().withMonospacedDigits(), Color::black(), 1, 1,
                        TextAlignment::center};
  // From 100 on the text stays the same, so the width is bounded and no further count runs the
  // transition.
  const std::string text = n <= 99 ? std::to_string(n) : "99+";
  // Counting up: the new number rises into place while the old one rises
  // out, both fading.
  const Transition counting = Transition::asymmetric(Transition::offset(0, 8).combined(Transition::opacity()),
                                                     Transition::offset(0, -8).combined(Transition::opacity()))
                                  .animation(Animation::springy(0.3, 0.75));
  return ZStack({Text(text, style).id(text).transition(counting).tag("badge.text")})
      .padding(EdgeInsets::horizontal(5))
      .frame(FlexFrame{18, std::nullopt, 16, std::nullopt, Alignment::center()})
      .background(Capsule(in_.accent))
      .animation(Animation::springy(0.3, 0.75), n)
      .help("Messages non lus dans Parlorin")
      .tag("badge");
}

View CollapsedView::body() const {
  const double w = in_.notchW, h = in_.notchH;
  if (in_.overlay) return in_.overlay->body(w, h);
  if (in_.playing || in_.unreadBadge > 0) {
    View left = in_.playing ? CoverArt::view(in_.cover, 18, 5) : parlorinIcon();
    View right = in_.unreadBadge > 0 ? unreadBadge() : Waveform{in_.accent, true}.body().tag("equalizer");
    // The spacer keeps the wings clear of the notch. Of the extra 56 the padding takes 14, which
    // leaves 42 for the two wings.
    return HStack({left.tag("wing.left"), Spacer(w), right.tag("wing.right")}, 0)
        .padding(EdgeInsets::horizontal(7))
        .frame(w + 56, h)
        .tag("live");
  }
  if (in_.dropHover)
    return HStack({Spacer(0), VeyCharacter(screens_, Mood::idle, in_.accent, 28).body().frame(28, 28).offset(0, 5).tag("peek"),
                   Spacer(0)},
                  0)
        .frame(w, h);
  // Nothing is drawn, but the view still takes the notch's size.
  return ColorView(Color::clear()).frame(w, h);
}

}  // namespace brim
