/*
 * Builds a fresh view tree from the inputs each time body() runs. A dragged file swaps the row of
 * mascot, notices and friends column for a drop prompt, and the update banner's slot sits below
 * either one. Nothing here changes state: taps and presses leave through callbacks copied out of
 * the inputs, so the tree never needs the value that built it.
 */
#include "island/views/IdleHome.h"

#include "island/kit/VeyCharacter.h"

namespace brim {

using namespace ui;

namespace {

constexpr Color kPink = Color::rgb(1, 0.55, 0.65);
constexpr double kCaptionMinimumScale = 0.75;

}  // namespace

View IdleHome::friendsColumn() const {
  // Minimum and maximum width are both 120, so the column keeps its width while its height takes
  // whatever the row offers.
  return in_.friendsPanel.frame(FlexFrame{120, 120, std::nullopt, kUnbounded, Alignment::topLeading()}).tag("friendsPanel");
}

View IdleHome::updateBanner() const {
  const auto& version = in_.updateVersion;
  if (!version) return EmptyView();
  // The handlers below capture copies, not this: the banner stays on screen after the IdleHome
  // value that built it has gone.
  auto install = in_.installUpdate;
  const Color a = in_.accent;
  const std::string label = in_.isUpdating ? "Installation..." : "Mettre à jour";
  return HStack({Text("Une mise à jour (v" + *version + ") est disponible !", TextStyle{Font::system(11, Font::bold), Color::white()})
                     .layoutPriority(1)
                     .tag("update.text"),
                 Spacer(),
                 Button([install] {
                   if (install) install();
                 },
                        [label, a](const ButtonState&) {
                          return Text(label, TextStyle{Font::system(11, Font::bold), a})
                              .padding(EdgeInsets{4, 8, 4, 8})
                              .background(RoundedRectangle(6, a.opacity(0.15)));
                        })
                     .tag("update.button")})
      .padding(EdgeInsets{0, 22, 6, 22})
      .tag("update");
}

View IdleHome::body() const {
  const Color a = in_.accent;
  const bool waves = in_.waving;
  const Wave wave = waves ? Wave::waving : Wave::still;
  // The curve depends on the state being entered: 0.2 s easing out when the wave starts, 0.25 s
  // easing in when it ends. The flag is also the watched value, so other rebuilds don't animate
  // the mascot.
  const Animation waveAnimation = waves ? Animation::easeOut(0.2) : Animation::easeIn(0.25);
  View top;
  if (in_.dropHover) {
    top = VStack({VeyCharacter(screens_, in_.mood, a, 60, wave).body().frame(60, 60).animation(waveAnimation, waves).padding(EdgeInsets{4, 0, -2, 0}),
                  Text("Dépose ton fichier", TextStyle{Font::system(13, Font::semibold), Color::white()}).padding(EdgeInsets::horizontal(24)),
                  Text(in_.greeting, TextStyle{Font::system(11), Color::white(0.45)}).tag("greeting")},
                 0)
              .tag("dropPrompt");
  } else {
    // A love text takes the greeting's place, colour and tag included, and the greeting returns
    // once the text is cleared.
    const bool love = in_.loveText.has_value();
    // Shrinks to 0.75 rather than 0.8: the longest greeting ("Opérationnel
    // l'ami ✨") needs 0.77 of its size to show whole in the 80-point column.
    const TextStyle lineStyle{Font::system(10, Font::semibold), love ? kPink : Color::white(0.6), 1, kCaptionMinimumScale};
    auto tapped = in_.mascotTapped;
    View mascot = VStack({VeyCharacter(screens_, in_.mood, a, 54, wave).body().frame(54, 54).animation(waveAnimation, waves),
                          Text(love ? *in_.loveText : in_.greeting, lineStyle).tag(love ? "loveText" : "greeting")},
                         -2)
                      .frame(80, std::nullopt)
                      .contentShape(Shape::rect())
                      .onTapGesture([tapped] {
                        if (tapped) tapped();
                      })
                      .tag("mascot")
                      .id("mascot")
                      .transition(Transition::move(Edge::leading).combined(Transition::opacity()));
    // The row takes the height the banner leaves: the friend list scrolls in it.
    top = HStack({mascot, notices_.body(2, 11), friendsColumn()}, 16).padding(EdgeInsets{12, 22, 4, 22}).layoutPriority(1);
  }
  // Without a new version the banner is an EmptyView, so the column keeps the same three children
  // either way.
  return VStack({top, Spacer(4), updateBanner()}, 0).tag("idleHome");
}

}  // namespace brim
