// The notice banner of the collapsed island and the notice icon.
#include "app/Island.h"
#include "island/AppIcons.h"
#include "island/IslandView.h"
#include "island/VeyCharacter.h"

#include <string>

namespace brim {

using namespace ui;

namespace {

constexpr Color kTileGrey = Color::rgb(0.18, 0.18, 0.18);

// A symbol on the rounded grey tile of disk and lock icons.
View tile(const char* symbol, double size, double fontSize, Color color) {
  // The corner radius follows the size, a quarter of it: 4.5 on the 18-point tile of a row, 8.5 on
  // the 34-point one of the banner.
  return Symbol(symbol, fontSize, color)
      .accessibilityLabel(symbol)
      .frame(size, size)
      .background(RoundedRectangle(size * 0.25, kTileGrey));
}

// A text's change as a number the change-keyed animations can compare.
double key(const std::string& s) { return double(std::hash<std::string>{}(s) % (1ull << 52)); }

}  // namespace

Transition IslandView::bannerContent() { return Transition::blurScaleFade(8, 0.92, UnitPoint::top()); }

// Tries the sources from most to least specific: the app's own icon, the lock, the mascot, then
// the disk. A bundle whose icon cannot be found falls through to the later choices.
View IslandView::notifIcon(const VeyNotif& n, double size) {
  if (auto bundle = n.bundleID())
    if (auto image = AppIcons::shared().icon(*bundle)) return ImageView(*image).frame(size, size).tag("icon.app");
  if (!n.disk && (n.source == VeyNotif::Source::parlorin || n.source == VeyNotif::Source::parlorinPoke))
    return tile("lock.fill", size, size * 0.42, Color::white()).tag("icon.lock");
  if (!n.disk) return VeyCharacter(screens_, Mood::happy, accent(), size, false).body().frame(size, size).tag("icon.mascot");
  // The return above has dealt with notices without a disk, so the optional holds a value from
  // here on.
  View disk = tile(symbol(*n.disk), size, size * 0.44, Color::white(n.diskGone ? 0.55 : 1));
  if (n.diskGone) {
    // The offset comes after the background, so the white circle and its symbol move together. At
    // size 34 the badge is about 15.6 across and sits about 4.1 beyond the bottom right corner.
    View badge = Symbol("eject.fill", size * 0.24, Color::black())
                     .frame(size * 0.46, size * 0.46)
                     .background(Circle(Color::white()))
                     .offset(size * 0.12, size * 0.12)
                     .tag("icon.eject");
    disk = disk.overlay(badge, Alignment::bottomTrailing());
  }
  return disk.tag("icon.disk");
}

View IslandView::notifBanner(BuildContext&) {
  const auto& list = *model_.notifications;
  // Takes up the height of the notch, so that the notice and the volume row start below it.
  std::vector<View> rows{Spacer(0).frame(std::nullopt, *model_.notchH)};
  // The list can be empty while the banner is still being drawn; only the notch space and perhaps
  // the volume row are left then.
  if (!list.empty()) {
    const VeyNotif& n = list.front();
    const TextStyle title{Font::system(13, Font::semibold), Color::white()};
    const TextStyle source{Font::system(10.5, Font::medium), Color::white(0.38)};
    const TextStyle body{Font::system(12), Color::white(0.72)};
    std::vector<View> titleLine{Text(n.title, title).tag("banner.title")};
    // The pill counts the repeats beyond the first, so a count of 3 gives "+2" where the list's
    // row shows the total, and a single notice gets none.
    if (n.count > 1) {
      const TextStyle pill{Font::system(10, Font::bold).withMonospacedDigits(), Color::black()};
      titleLine.push_back(Text(std::string("+").append(std::to_string(n.count - 1)), pill)
                              .padding(EdgeInsets{1, 5, 1, 5})
                              .background(Capsule(accent()))
                              .tag("banner.pill"));
    }
    titleLine.push_back(Spacer(8));
    titleLine.push_back(Text(n.sourceName(), source).tag("banner.source"));
    std::vector<View> lines{HStack(std::move(titleLine), 6)};
    if (!n.body.empty()) lines.push_back(Text(n.body, body).tag("banner.body"));

    // The tap comes after this build, when the front of the list may be another notice; the copy
    // makes it open the one that was shown.
    VeyNotif opened = n;
    AppModel* model = &model_;
    // The row takes the notice's id, so a new front notice counts as a new row and runs the
    // transition instead of having its text swapped in place. Equal minimum and maximum heights
    // fix the row's height.
    rows.push_back(HStack({notifIcon(n, 34), VStack(std::move(lines), 2, HAlign::leading)}, 12)
                       .padding(EdgeInsets{0, 14, 4, 18})
                       .frame(FlexFrame{std::nullopt, kUnbounded, Island::bannerH, Island::bannerH, Alignment::leading()})
                       .contentShape(Shape::rect())
                       .onTapGesture([model, opened] { model->open(opened); })
                       .tag("banner.row")
                       .id(n.id)
                       .transition(Transition::asymmetric(Transition::offset(0, 6).combined(bannerContent()),
                                                          Transition::offset(0, -6).combined(bannerContent()))));
  }
  // Independent of the notice above: a volume or brightness change adds its row under the banner
  // instead of replacing it.
  if (hudActive())
    rows.push_back(hudRow(Island::bannerW)
                       .frame(std::nullopt, 28)
                       .tag("banner.hud")
                       .id("hud")
                       .transition(Transition::move(Edge::top).combined(Transition::opacity())));

  const bool hud = hudActive();
  // The first spring is keyed on the front notice's id. key() gives whole numbers from 0 to below
  // 2^52, which a double holds exactly, so -1 for an empty list cannot be mistaken for a notice.
  return VStack(std::move(rows), 0)
      .frame(Island::bannerW, size().height, Alignment::top())
      .animation(Animation::springy(0.36, 0.86), list.empty() ? -1 : key(list.front().id))
      .animation(Animation::springy(0.36, 0.8), hud)
      .tag("banner");
}

}  // namespace brim
