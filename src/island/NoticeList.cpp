// The notice list of the home tab: its header and one row per notice.
#include "island/DismissButton.h"
#include "island/IslandView.h"

#include <chrono>
#include <string>

namespace brim {

using namespace ui;

// Divisions drop the remainder and hours are the largest unit: 119 s gives "il y a 1 min", 3599 s
// gives 59 min and 90000 s gives 25 h.
std::string IslandView::relTime(WallTime date, WallTime now) {
  // Whole seconds, truncated towards zero; a future date reads as now.
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(now - date).count();
  if (s < 60) return "à l'instant";
  if (s < 3600) return "il y a " + std::to_string(s / 60) + " min";
  return "il y a " + std::to_string(s / 3600) + " h";
}

View IslandView::notifHeader(double size) {
  // The texts take their width before the spacers do.
  std::vector<View> items{Text("Dernières notifications", TextStyle{Font::system(size, Font::bold), Color::white(0.45)}).layoutPriority(1),
                          Spacer(4)};
  // With no notices there is nothing to clear, so the button is left out and the title stands
  // alone.
  if (!model_.notifications->empty()) {
    AppModel* model = &model_;
    const TextStyle style{Font::system(size - 1, Font::semibold), Color::white(0.5)};
    items.push_back(Button([model] { model->clearNotifications(); }, [style](const ButtonState&) { return Text("Tout effacer", style); })
                        .layoutPriority(1)
                        .help("Effacer toutes les notifications")
                        .tag("notices.clear"));
  }
  return HStack(std::move(items)).tag("notices.header");
}

View IslandView::notifRow(const VeyNotif& n, double titleSize) {
  AppModel* model = &model_;
  // The parameter may refer to an element of the model's list, which can change before a tap; the
  // handlers therefore keep a copy of the notice.
  const VeyNotif notice = n;
  // The total is shown from two upwards, so a count of 3 adds " · 3".
  std::string title = n.count < 2 ? n.title : n.title + " · " + std::to_string(n.count);
  std::vector<View> lines{Text(std::move(title), TextStyle{Font::system(titleSize, Font::bold), Color::white()}).tag("row.title")};
  // An ai notice whose body repeats its title gets no second line; one from another source keeps
  // it even when the texts match.
  if (!(n.source == VeyNotif::Source::ai && n.body == n.title))
    lines.push_back(Text(n.body, TextStyle{Font::system(titleSize - 1.5), Color::white(0.7)}).tag("row.body"));
  // The age is worked out while the row is built, so it moves on only when the row is built again.
  lines.push_back(Text(relTime(n.date, MainQueue::main().wallNow()), TextStyle{Font::system(9.5, Font::medium), Color::white(0.35)})
                      .tag("row.age"));
  // The text column takes its width before the spacer, which then pushes the dismiss button to the
  // right edge.
  return HStack({notifIcon(n, 18).padding(EdgeInsets{1, 0, 0, 0}), VStack(std::move(lines), 1, HAlign::leading).layoutPriority(1), Spacer(0),
                 DismissButton{[model, notice] { model->dismiss(notice); }}.body().tag("row.dismiss")},
                8, VAlign::top)
      .contentShape(Shape::rect())
      .onTapGesture([model, notice] { model->open(notice); })
      .transition(Transition::move(Edge::trailing).combined(Transition::opacity()))
      .tag("row");
}

}  // namespace brim
