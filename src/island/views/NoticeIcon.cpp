#include "island/views/NoticeIcon.h"

#include "island/kit/VeyCharacter.h"

namespace brim {

using namespace ui;

namespace {

constexpr Color kTileGrey = Color::rgb(0.18, 0.18, 0.18);

// A symbol on the rounded grey tile of disk and lock icons.
View tile(const char* symbol, double size, double fontSize, Color color) {
  return Symbol(symbol, fontSize, color)
      .accessibilityLabel(symbol)
      .frame(size, size)
      .background(RoundedRectangle(size * 0.25, kTileGrey));
}

}  // namespace

View NoticeIcon::body() const {
  const VeyNotif& n = notice_;
  const double size = size_;
  if (n.app)
    if (auto image = icons_.appIcon(n.app->id)) return ImageView(*image).frame(size, size).tag("icon.app");
  if (auto bundle = n.bundleID())
    if (auto image = icons_.icon(*bundle)) return ImageView(*image).frame(size, size).tag("icon.app");
  if (!n.disk && (n.source == VeyNotif::Source::parlorin || n.source == VeyNotif::Source::parlorinPoke))
    return tile("lock.fill", size, size * 0.42, Color::white()).tag("icon.lock");
  if (!n.disk) return VeyCharacter(screens_, Mood::happy, accent_, size).body().frame(size, size).tag("icon.mascot");
  View disk = tile(symbol(*n.disk), size, size * 0.44, Color::white(n.diskGone ? 0.55 : 1));
  if (n.diskGone) {
    View badge = Symbol("eject.fill", size * 0.24, Color::black())
                     .frame(size * 0.46, size * 0.46)
                     .background(Circle(Color::white()))
                     .offset(size * 0.12, size * 0.12)
                     .tag("icon.eject");
    disk = disk.overlay(badge, Alignment::bottomTrailing());
  }
  return disk.tag("icon.disk");
}

}  // namespace brim
