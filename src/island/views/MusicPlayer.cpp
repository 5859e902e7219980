#include "island/views/MusicPlayer.h"

#include "base/Numbers.h"
#include "island/kit/Waveform.h"
#include "island/views/CoverArt.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace brim {

using namespace ui;

namespace {

constexpr double kLeadTime = 0.2;         // a line becomes current this early
constexpr double kMaxSeconds = 1e12;      // longer times are shown as this


// The blurred shadow of a shape in its frame, drawn once per colour and size
// and then reused: blurring on every frame would cost more than the rest
// of the player together.
View softShadow(const char* name, std::function<Path(Rect)> shape, Color color, double radius, double dx, double dy) {
  char look[128];
  std::snprintf(look, sizeof look, "%s|%.4g,%.4g,%.4g,%.4g|%.4g,%.4g,%.4g", name, color.red, color.green, color.blue, color.alpha,
                radius, dx, dy);
  const double spread = 3 * radius;
  return Canvas(look, spread + std::max(std::abs(dx), std::abs(dy)), [=](Painter& p, Size s, WallTime) {
    char key[160];
    std::snprintf(key, sizeof key, "shadow.%s|%.4g,%.4g", look, s.width, s.height);
    const Rect box{std::min(0.0, dx) - spread, std::min(0.0, dy) - spread, s.width + std::abs(dx) + 2 * spread,
                   s.height + std::abs(dy) + 2 * spread};
    p.cached(key, box, [&](Painter& q) {
      auto blurred = q.blur(radius);
      q.fill(shape(Rect{dx, dy, s.width, s.height}), color);
    });
  });
}

}  // namespace

double MusicPlayer::livePosition(WallTime now) const {
  const auto& music = in_.music;
  if (!music) return 0;
  double p = finiteOr(music->position, 0);
  if (music->playing) p += std::chrono::duration<double>(now - in_.positionSampledAt).count();
  const double duration = finiteOr(music->duration, 0);
  if (duration > 0) p = std::min(p, duration);
  return finiteOr(p, 0);
}

std::optional<WallTime> MusicPlayer::nextLyricChange(WallTime tick) const {
  const auto& music = in_.music;
  if (!music || !music->playing) return std::nullopt;
  const double p = livePosition(tick);
  const auto next = std::size_t(currentLyric(p) + 1);
  if (next >= in_.lyrics.size()) return std::nullopt;
  const double at = in_.lyrics[next].t - kLeadTime;
  // The position stops at the end of the track: a line past it never comes.
  const double duration = finiteOr(music->duration, 0);
  if (!std::isfinite(at) || (duration > 0 && at > duration)) return std::nullopt;
  return tick + std::chrono::duration_cast<WallTime::duration>(Seconds(std::max(0.0, at - p)));
}

int MusicPlayer::currentLyric(double t) const {
  int result = -1;
  const auto& lines = in_.lyrics;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!(lines[i].t <= t + kLeadTime)) break;
    result = int(i);
  }
  return result;
}

std::string MusicPlayer::timeStr(double seconds) {
  const double s = std::isfinite(seconds) ? std::clamp(seconds, 0.0, kMaxSeconds) : 0;
  const auto n = std::int64_t(std::trunc(s));
  char buf[48];
  std::snprintf(buf, sizeof buf, "%" PRId64 ":%02" PRId64, n / 60, n % 60);
  return buf;
}

View MusicPlayer::lyricLine(int index, bool active) const {
  const auto& lines = in_.lyrics;
  std::string text = index >= 0 && std::size_t(index) < lines.size() ? lines[std::size_t(index)].text
                     : active && index < 0                             ? "♪"
                                                                       : " ";
  const TextStyle style = active ? TextStyle{Font::system(15, Font::semibold), Color::white()}
                                 : TextStyle{Font::system(11.5), Color::white(0.3)};
  return Text(std::move(text), style)
      .frame(FlexFrame{std::nullopt, kUnbounded, std::nullopt, std::nullopt, Alignment::leading()})
      .tag(active ? "lyric.current" : "lyric.next")
      .id(std::string(active ? "a" : "b") + "-" + std::to_string(index))
      .transition(Transition::asymmetric(Transition::move(Edge::bottom).combined(Transition::opacity()),
                                         Transition::move(Edge::top).combined(Transition::opacity())));
}

View MusicPlayer::lyricsBlock() const {
  if (in_.lyrics.empty())
    return HStack({Waveform{in_.accent, true}.body(), Spacer()})
        .frame(FlexFrame{std::nullopt, kUnbounded, std::nullopt, std::nullopt, Alignment::leading()})
        .tag("lyrics.equalizer");
  // Ticks every 0.25 s, but only those where the line changes show
  // anything new: the view wakes at those alone.
  auto next = [self = *this](WallTime tick) { return self.nextLyricChange(tick); };
  return TimelineView(0.25, std::move(next), [self = *this](BuildContext&, WallTime t) {
           const int index = self.currentLyric(self.livePosition(t));
           return VStack({self.lyricLine(index, true), self.lyricLine(index + 1, false)}, 2, HAlign::leading)
               .frame(FlexFrame{std::nullopt, kUnbounded, std::nullopt, std::nullopt, Alignment::leading()})
               .animation(Animation::springy(0.5, 0.82), index);
         })
      .tag("lyrics");
}

View MusicPlayer::playerScrubber(WallTime now) const {
  const auto& music = in_.music;
  const double d = music ? finiteOr(music->duration, 0) : 0;
  const double p = livePosition(now);
  const double fraction = d > 0 ? std::min(1.0, p / d) : 0;
  const Color a = in_.accent;
  char look[96];
  std::snprintf(look, sizeof look, "scrubber|%.6f|%.4g,%.4g,%.4g,%.4g", fraction, a.red, a.green, a.blue, a.alpha);
  View bar = Canvas(look, 0, [fraction, a](Painter& painter, Size s, WallTime) {
               painter.fill(Path::capsule({0, 0, s.width, s.height}), Color::white(0.14));
               const double w = std::max(0.0, s.width * fraction);
               if (w > 0) painter.fill(Path::capsule({0, 0, w, s.height}), a);
             })
                 .frame(std::nullopt, 4)
                 .tag("scrubber.bar");
  const TextStyle time{Font::system(9, Font::medium).withMonospacedDigits(), Color::white(0.4)};
  return VStack({bar, HStack({Text(timeStr(p), time).tag("time.elapsed"), Spacer(), Text(std::string("-").append(timeStr(d - p)), time).tag("time.remaining")})},
                4);
}

View MusicPlayer::ctrl(const std::string& symbol, double size, const std::string& command) const {
  auto control = in_.control;
  return Button([control, command] {
                  if (control) control(command);
                },
                [symbol, size](const ButtonState&) { return Symbol(symbol, size, Color::white(0.65)); });
}

View MusicPlayer::body() const {
  const auto& music = in_.music;
  const Color a = in_.accent;
  auto control = in_.control;
  View titleRow = HStack({Text(music ? music->title : "", TextStyle{Font::system(13.5, Font::bold), Color::white()})
                              .layoutPriority(1)
                              .tag("player.title"),
                          Text(music ? music->artist : "", TextStyle{Font::system(11), Color::white(0.45)}).tag("player.artist")},
                         6, VAlign::firstTextBaseline);
  View playPause = Button([control] {
                            if (control) control("playpause");
                          },
                          [a](const ButtonState&) {
                            return ZStack({softShadow("play", [](Rect r) { return Path::ellipse(r); }, a.opacity(0.6), 6, 0, 1).frame(30, 30),
                                           Circle(Color::white()).frame(30, 30), Symbol("pause.fill", 12, Color::black())});
                          })
                       .tag("player.playpause");
  View buttons = HStack({ctrl("backward.fill", 13, "previous track").tag("player.previous"), playPause,
                         ctrl("forward.fill", 13, "next track").tag("player.next")},
                        16)
                     .fixedSize();
  View bottom = HStack({TimelineView(0.5, [self = *this](BuildContext&, WallTime t) { return self.playerScrubber(t); }).tag("scrubber"), buttons}, 12);
  View info = VStack({Spacer(0), titleRow, Spacer(5), lyricsBlock(), Spacer(5), bottom}, 0, HAlign::leading)
                  .frame(FlexFrame{std::nullopt, kUnbounded, std::nullopt, kUnbounded, Alignment::leading()});
  View art = ZStack({softShadow("artwork", [](Rect r) { return Path::roundedRect(r, 13, CornerStyle::continuous); }, a.opacity(0.5), 11, 0, 4)
                         .frame(92, 92),
                     CoverArt::view(in_.cover, 92, 13)});
  return HStack({art, info}, 14)
      .padding(EdgeInsets{6, 18, 12, 18})
      .tag("player");
}

}  // namespace brim
