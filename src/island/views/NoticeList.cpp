#include "island/views/NoticeList.h"

#include "island/kit/DismissButton.h"
#include "island/views/NoticeIcon.h"

#include <chrono>

namespace brim {

using namespace ui;

std::string NoticeList::relTime(WallTime date, WallTime now) {
  // Whole seconds, truncated towards zero; a future date reads as now.
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(now - date).count();
  if (s < 60) return "à l'instant";
  if (s < 3600) return "il y a " + std::to_string(s / 60) + " min";
  return "il y a " + std::to_string(s / 3600) + " h";
}

View NoticeList::header(double size) const {
  // The texts take their width before the spacers do.
  std::vector<View> items{Text("Dernières notifications", TextStyle{Font::system(size, Font::bold), Color::white(0.45)}).layoutPriority(1),
                          Spacer(4)};
  if (!notices_.empty()) {
    auto clear = actions_.clear;
    const TextStyle style{Font::system(size - 1, Font::semibold), Color::white(0.5)};
    items.push_back(Button([clear] {
                      if (clear) clear();
                    },
                           [style](const ButtonState&) { return Text("Tout effacer", style); })
                        .layoutPriority(1)
                        .help("Effacer toutes les notifications")
                        .tag("notices.clear"));
  }
  return HStack(std::move(items)).tag("notices.header");
}

View NoticeList::row(const VeyNotif& n, double titleSize) const {
  const VeyNotif notice = n;
  auto dismiss = actions_.dismiss;
  auto open = actions_.open;
  std::string title = n.count < 2 ? n.title : n.title + " · " + std::to_string(n.count);
  std::vector<View> lines{Text(std::move(title), TextStyle{Font::system(titleSize, Font::bold), Color::white()}).tag("row.title")};
  if (!(n.source == VeyNotif::Source::ai && n.body == n.title))
    lines.push_back(Text(n.body, TextStyle{Font::system(titleSize - 1.5), Color::white(0.7)}).tag("row.body"));
  lines.push_back(Text(relTime(n.date, now_), TextStyle{Font::system(9.5, Font::medium), Color::white(0.35)}).tag("row.age"));
  return HStack({NoticeIcon(n, 18, icons_, screens_, accent_).body().padding(EdgeInsets{1, 0, 0, 0}),
                 VStack(std::move(lines), 1, HAlign::leading).layoutPriority(1), Spacer(0),
                 DismissButton{[dismiss, notice] {
                   if (dismiss) dismiss(notice);
                 }}
                     .body()
                     .tag("row.dismiss")},
                8, VAlign::top)
      .contentShape(Shape::rect())
      .onTapGesture([open, notice] {
        if (open) open(notice);
      })
      .transition(Transition::move(Edge::trailing).combined(Transition::opacity()))
      .tag("row");
}

View NoticeList::body(std::size_t shown, double titleSize) const {
  std::vector<View> column{header(titleSize)};
  if (notices_.empty())
    column.push_back(Text("Aucune notification", TextStyle{Font::system(titleSize), Color::white(0.35)}).tag("notices.none"));
  for (std::size_t i = 0; i < notices_.size() && i < shown; ++i) column.push_back(row(notices_[i], titleSize).id(notices_[i].id));
  column.push_back(Spacer(0));
  return VStack(std::move(column), 6, HAlign::leading)
      .frame(FlexFrame{std::nullopt, kUnbounded, std::nullopt, kUnbounded, Alignment::topLeading()})
      .animation(Animation::easeOut(0.2), double(notices_.size()))
      .tag("notices");
}

}  // namespace brim
