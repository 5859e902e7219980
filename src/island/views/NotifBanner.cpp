#include "island/views/NotifBanner.h"

#include "island/state/Island.h"
#include "island/views/NoticeIcon.h"

#include <string>

namespace brim {

using namespace ui;

Transition NotifBanner::bannerContent() {
  // In a moment after the island starts to grow, out quickly.
  return Transition::asymmetric(
      Transition::blurScaleFade(8, 0.92, UnitPoint::top()).animation(Animation::springy(0.4, 0.86).delayed(0.07)),
      Transition::blurScaleFade(8, 0.92, UnitPoint::top()).animation(Animation::easeOut(0.16)));
}

View NotifBanner::body() const {
  std::vector<View> rows{Spacer(0).frame(std::nullopt, in_.notchH)};
  if (in_.newest) {
    const VeyNotif& n = *in_.newest;
    const TextStyle title{Font::system(13, Font::semibold), Color::white()};
    const TextStyle source{Font::system(10.5, Font::medium), Color::white(0.38)};
    const TextStyle body{Font::system(12), Color::white(0.72)};
    // The texts take the free width before the spacer does.
    std::vector<View> titleLine{Text(n.title, title).layoutPriority(1).tag("banner.title")};
    if (n.count > 1) {
      const TextStyle pill{Font::system(10, Font::bold).withMonospacedDigits(), Color::black()};
      titleLine.push_back(Text(std::string("+").append(std::to_string(n.count - 1)), pill)
                              .padding(EdgeInsets{1, 5, 1, 5})
                              .background(Capsule(in_.accent))
                              .layoutPriority(1)
                              .tag("banner.pill"));
    }
    titleLine.push_back(Spacer(8));
    titleLine.push_back(Text(n.shownName(), source).layoutPriority(1).tag("banner.source"));
    std::vector<View> lines{HStack(std::move(titleLine), 6, VAlign::firstTextBaseline)};
    if (!n.body.empty()) lines.push_back(Text(n.body, body).tag("banner.body"));

    auto open = in_.open;
    VeyNotif opened = n;
    rows.push_back(HStack({NoticeIcon(n, 34, icons_, screens_, in_.accent).body(), VStack(std::move(lines), 2, HAlign::leading)}, 12)
                       .padding(EdgeInsets{0, 14, 4, 18})
                       .frame(FlexFrame{std::nullopt, kUnbounded, Island::bannerH, Island::bannerH, Alignment::leading()})
                       .contentShape(Shape::rect())
                       .onTapGesture([open, opened] {
                         if (open) open(opened);
                       })
                       .tag("banner.row")
                       .id(n.id)
                       .transition(Transition::asymmetric(Transition::offset(0, 6).combined(bannerContent()),
                                                          Transition::offset(0, -6).combined(bannerContent()))));
  }
  const bool hud = in_.overlay.has_value();
  if (hud)
    rows.push_back(in_.overlay->row(Island::bannerW)
                       .frame(std::nullopt, 28)
                       .tag("banner.hud")
                       .id("hud")
                       .transition(Transition::move(Edge::top).combined(Transition::opacity())));

  return VStack(std::move(rows), 0)
      .frame(Island::bannerW, in_.height, Alignment::top())
      .animation(Animation::springy(0.36, 0.86), in_.newest ? ChangeKey(in_.newest->id) : ChangeKey(-1.0))
      .animation(Animation::springy(0.36, 0.8), hud)
      .tag("banner");
}

}  // namespace brim
