/*
 * Builds a strip of still frames by sampling a scene's length at even steps and drawing each
 * sample through SceneFrame with its own time label.
 */
#include "pet/scenes/ScenesApercu.h"

#include "pet/scenes/SceneFrame.h"

#include <charconv>
#include <cmath>

namespace brim {

using namespace ui;

std::string ScenesApercu::etiquette(SceneKind kind, double t) {
  // to_chars never reads the locale: the decimal point stays a point.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, t, std::chars_format::fixed, 1);
  std::string s(rawValue(kind));
  s += " t=";
  // The buffer is not null-terminated, so the end pointer bounds the text. A number too long for
  // it leaves the label ending in "t=".
  s.append(buf, r.ec == std::errc() ? r.ptr : buf);
  return s;
}

View ScenesApercu::pellicule(SceneKind kind, std::vector<std::string> emojis, std::optional<std::string> resultat,
                             int images, double w) {
  const double D = duree(kind).count();
  std::vector<View> columns;
  for (int i = 0; i < images; ++i) {
    // Samples the middle of each slice, avoiding the clear first and last instants: a length of 4
    // in 8 images gives 0.25, 0.75, up to 3.75.
    const double t = D * (i + 0.5) / images;
    const SceneSpec spec{kind, kReferenceDate, emojis, resultat, std::nullopt};
    View frame = Canvas([spec, t, w](Painter& p, Size, WallTime) { SceneFrame{spec, t, w}.draw(p); })
                     .frame(w, SceneFrame::ratio * w)
                     .background(ColorView(Color::rgb(0.3, 0.3, 0.3)));
    columns.push_back(
        VStack({frame, Text(etiquette(kind, t), TextStyle{Font::system(10), Color::white()})}, 2).tag("image"));
  }
  return HStack(std::move(columns), 6).padding(6).background(ColorView(Color::rgb(0.15, 0.15, 0.15)));
}

}  // namespace brim
