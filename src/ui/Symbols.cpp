/*
 * Turns a symbol name into something to draw: the path of an icon file from a fixed table, or an
 * outline built on the spot in the unit square. The two lookups share no names, so a caller may
 * try them in either order, and both give nullopt for a name they lack. An outline comes without
 * its filling rule, which fillsEvenOdd gives separately for the same name.
 */
#include "ui/Symbols.h"

#include <cmath>
#include <utility>

namespace brim::ui::symbols {

namespace {

// Joined to the table's entries as plain text, so the trailing slash is needed.
constexpr const char* kIconRoot = "/usr/share/icons/Adwaita/scalable/";

// Each pair is a symbol name and an icon as directory/name, without the "-symbolic.svg" that
// adwaitaFile appends. The first match wins, so a second entry for the same name would never be
// reached.
constexpr std::pair<const char*, const char*> kAdwaita[] = {
    {"xmark", "ui/window-close"},
    {"chevron.left", "actions/go-previous"},
    {"chevron.right", "actions/go-next"},
    {"checkmark", "actions/object-select"},
    {"play.fill", "actions/media-playback-start"},
    {"pause.fill", "actions/media-playback-pause"},
    {"forward.fill", "actions/media-skip-forward"},
    {"backward.fill", "actions/media-skip-backward"},
    {"music.note", "mimetypes/audio-x-generic"},
    {"music.note.list", "actions/view-list"},
    {"headphones", "devices/audio-headphones"},
    {"wifi", "devices/network-wireless"},
    {"doc.fill", "mimetypes/text-x-generic"},
    {"doc.on.clipboard", "actions/edit-paste"},
    {"calendar", "mimetypes/x-office-calendar"},
    {"display", "devices/video-display"},
    {"rectangle.on.rectangle", "actions/view-dual"},
    {"camera.fill", "devices/camera-photo"},
    {"video.fill", "devices/camera-video"},
    {"lock.fill", "status/changes-prevent"},
    {"lock.open.fill", "status/changes-allow"},
    {"eject.fill", "actions/media-eject"},
    {"externaldrive.fill", "devices/drive-harddisk"},
    {"sdcard.fill", "devices/media-flash"},
    {"speaker.slash.fill", "status/audio-volume-muted"},
    {"speaker.wave.1.fill", "status/audio-volume-low"},
    {"speaker.wave.2.fill", "status/audio-volume-medium"},
    {"speaker.wave.3.fill", "status/audio-volume-high"},
    {"square.grid.2x2.fill", "actions/view-app-grid"},
    {"sun.max.fill", "status/display-brightness"},
    {"house.fill", "actions/go-home"},
    {"paperplane.fill", "actions/mail-send"},
    {"envelope.fill", "status/mail-unread"},
    {"tray.and.arrow.down", "places/folder-download"},
    {"play.rectangle.fill", "mimetypes/video-x-generic"},
    {"arrow.up.left.and.arrow.down.right", "actions/view-fullscreen"},
    {"arrow.down.right.and.arrow.up.left", "actions/view-restore"},
    {"pencil", "actions/document-edit"},
};

Path sparkle() {
  // A four-pointed star with concave sides.
  Path p;
  // The centre is the control point of all four curves, which pulls each side inwards: the first
  // one passes (0.62, 0.38) halfway, where a straight side would pass (0.74, 0.26).
  Point c{0.5, 0.5};
  p.moveTo({0.5, 0.02});
  p.quadTo(c, {0.98, 0.5});
  p.quadTo(c, {0.5, 0.98});
  p.quadTo(c, {0.02, 0.5});
  p.quadTo(c, {0.5, 0.02});
  return p.close();
}

// Runs from the bottom tip up the left side to the notch at (0.5, 0.22), then down the right. The
// right half mirrors the left (x becomes 1 - x), so a point moved on one side needs its twin moved
// too.
Path heart() {
  Path p;
  p.moveTo({0.5, 0.9});
  p.cubicTo({0.2, 0.68}, {0.04, 0.5}, {0.04, 0.32});
  p.cubicTo({0.04, 0.17}, {0.15, 0.08}, {0.28, 0.08});
  p.cubicTo({0.38, 0.08}, {0.46, 0.14}, {0.5, 0.22});
  p.cubicTo({0.54, 0.14}, {0.62, 0.08}, {0.72, 0.08});
  p.cubicTo({0.85, 0.08}, {0.96, 0.17}, {0.96, 0.32});
  p.cubicTo({0.96, 0.5}, {0.8, 0.68}, {0.5, 0.9});
  return p.close();
}

Path bolt() {
  return Path()
      .moveTo({0.58, 0.02})
      .lineTo({0.18, 0.56})
      .lineTo({0.46, 0.56})
      .lineTo({0.40, 0.98})
      .lineTo({0.82, 0.42})
      .lineTo({0.54, 0.42})
      .close();
}

// Unchanged by a half turn about (0.5, 0.5): each corner (x, y) has a partner at (1 - x, 1 - y).
Path boltHorizontal() {
  return Path()
      .moveTo({0.02, 0.42})
      .lineTo({0.56, 0.18})
      .lineTo({0.56, 0.44})
      .lineTo({0.98, 0.58})
      .lineTo({0.44, 0.82})
      .lineTo({0.44, 0.56})
      .close();
}

// The mark has to stay within 0.48 of the centre, since even-odd filling would paint any part
// outside the disc. A name drawn this way also has to be listed in fillsEvenOdd.
Path circleWith(Path mark) {
  // The mark is cut out of the disc: these are filled even-odd.
  Path out = Path::circle({0.5, 0.5}, 0.48);
  out.addPath(mark);
  return out;
}

Path plusMark() {
  // The arms are b - a = 0.12 thick and reach from lo to hi, both pairs centred on 0.5.
  double a = 0.44, b = 0.56, lo = 0.24, hi = 0.76;
  return Path()
      .moveTo({a, lo})
      .lineTo({a, a})
      .lineTo({lo, a})
      .lineTo({lo, b})
      .lineTo({a, b})
      .lineTo({a, hi})
      .lineTo({b, hi})
      .lineTo({b, b})
      .lineTo({hi, b})
      .lineTo({hi, a})
      .lineTo({b, a})
      .lineTo({b, lo})
      .close();
}

Path checkMark() {
  return Path()
      .moveTo({0.26, 0.5})
      .lineTo({0.44, 0.7})
      .lineTo({0.76, 0.34})
      .lineTo({0.7, 0.28})
      .lineTo({0.44, 0.58})
      .lineTo({0.32, 0.44})
      .close();
}

Path carrot() {
  Path p;
  p.moveTo({0.16, 0.92});
  p.lineTo({0.62, 0.32});
  p.cubicTo({0.72, 0.26}, {0.82, 0.36}, {0.76, 0.46});
  p.close();
  // The two ellipses overlap a little near (0.73, 0.2). Even-odd filling would open a hole there,
  // and fillsEvenOdd is false for this symbol.
  p.addEllipse({0.62, 0.04, 0.12, 0.28});
  p.addEllipse({0.72, 0.14, 0.26, 0.12});
  return p;
}

Path figureArmsOpen() {
  Path p = Path::circle({0.5, 0.14}, 0.11);
  // Torso, arms and legs overlap on purpose to join into one figure, so this outline must not be
  // filled even-odd.
  p.addRoundedRect({0.38, 0.3, 0.24, 0.36}, 0.08, 0.08);
  p.addRoundedRect({0.08, 0.3, 0.84, 0.1}, 0.05, 0.05);
  p.addRoundedRect({0.38, 0.6, 0.1, 0.38}, 0.05, 0.05);
  p.addRoundedRect({0.52, 0.6, 0.1, 0.38}, 0.05, 0.05);
  return p;
}

Path mediaStick() {
  Path p;
  p.addRoundedRect({0.3, 0.04, 0.4, 0.92}, 0.1, 0.1);
  p.addRoundedRect({0.38, 0.12, 0.24, 0.12}, 0.04, 0.04);
  return p;
}

// Seven rounded bars of a sound wave, tallest in the middle.
Path waveform() {
  Path p;
  const double heights[] = {0.24, 0.5, 0.8, 0.96, 0.7, 0.44, 0.2};
  for (int i = 0; i < 7; ++i) {
    // The middle bar, i = 3, starts at x = 0.44 and spans y from 0.02 to 0.98. The corner radius
    // is half the bar's width, which makes the ends fully round.
    const double x = 0.05 + i * 0.13, hh = heights[i];
    p.addRoundedRect({x, 0.5 - hh / 2, 0.08, hh}, 0.04, 0.04);
  }
  return p;
}

Path playDisplay() {
  Path p;
  p.addRoundedRect({0.02, 0.12, 0.96, 0.64}, 0.08, 0.08);
  // The foot starts 0.08 below the panel's lower edge at 0.76; touching nothing, it stays solid
  // under even-odd filling.
  p.addRect({0.3, 0.84, 0.4, 0.08});
  // The play triangle, cut out (even-odd).
  p.moveTo({0.42, 0.3}).lineTo({0.42, 0.58}).lineTo({0.64, 0.44}).close();
  return p;
}

}  // namespace

// Names match exactly, case included. The path is only put together here; whether the file exists
// is not checked.
std::optional<std::string> adwaitaFile(std::string_view name) {
  for (const auto& [sym, icon] : kAdwaita)
    if (name == sym) return std::string(kIconRoot) + icon + "-symbolic.svg";
  return std::nullopt;
}

std::optional<Path> ownPath(std::string_view name) {
  if (name == "sparkle") return sparkle();
  if (name == "heart.fill") return heart();
  if (name == "bolt.fill") return bolt();
  if (name == "bolt.horizontal.fill") return boltHorizontal();
  if (name == "plus.circle.fill") return circleWith(plusMark());
  if (name == "checkmark.circle.fill") return circleWith(checkMark());
  if (name == "carrot.fill") return carrot();
  if (name == "figure.arms.open") return figureArmsOpen();
  if (name == "mediastick") return mediaStick();
  if (name == "play.display") return playDisplay();
  if (name == "waveform") return waveform();
  return std::nullopt;
}

bool fillsEvenOdd(std::string_view name) {
  return name == "plus.circle.fill" || name == "checkmark.circle.fill" || name == "play.display";
}

}  // namespace brim::ui::symbols
