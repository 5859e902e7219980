#include "app/PointerTick.h"

#include "app/AppModel.h"

namespace brim {

Rect PointerTick::islandRect(const Rect& frame, Size shape) {
  return {frame.midX() - shape.width / 2, frame.maxY() - shape.height, shape.width, shape.height};
}

Rect PointerTick::hotZone(const Rect& frame) {
  return {frame.midX() - kHotZoneW / 2, frame.maxY() - kHotZoneH, kHotZoneW, kHotZoneH};
}

void PointerTick::tick(AppModel& model, std::optional<Rect> frame, Point p) {
  if (!frame) return;
  const Rect island = islandRect(*frame, model.shape());
  const Rect grown = grownRect(island);

  if (*model.theater) {
    model.set(&AppModel::expanded, true);
    model.set(&AppModel::dropHover, false);
  } else if (*model.view == AppView::notification) {
    if (grown.contains(p)) {
      model.set(&AppModel::view, AppView::home);
      model.set(&AppModel::expanded, true);
    } else if (*model.expanded) {
      model.set(&AppModel::expanded, false);
      model.set(&AppModel::view, AppView::home);
    } else if (!*model.showNotifBanner) {
      model.set(&AppModel::view, AppView::home);
    }
    model.set(&AppModel::dropHover, false);
  } else {
    bool wasExpanded = *model.expanded;
    if (wasExpanded && !grown.contains(p)) {
      model.set(&AppModel::expanded, false);
    } else if (!wasExpanded && hotZone(*frame).contains(p)) {
      model.set(&AppModel::expanded, true);
    }
    model.set(&AppModel::dropHover, *model.isDragging && island.contains(p));
  }

  model.suite.update(model.islandVisible() ? model.shape().height : *model.notchH);
}

void PointerTick::closeAll(AppModel& model) {
  model.theater = false;
  model.view = AppView::home;
  model.expanded = false;
}

bool PointerTick::mouseUp(AppModel& model, std::optional<Rect> frame, Point p, long changeCount,
                          long& lastChangeCount, const std::vector<std::string>& fileURLs) {
  model.set(&AppModel::isDragging, false);
  if (!frame) return false;
  if (changeCount == lastChangeCount) return false;
  lastChangeCount = changeCount;
  if (!islandRect(*frame, model.shape()).contains(p)) return false;
  if (fileURLs.empty()) return false;
  std::weak_ptr<AppModel> weak = model.weak_from_this();
  MainQueue::main().post([weak, fileURLs] {
    auto m = weak.lock();
    if (!m) return;
    m->shelf.add(fileURLs);
    m->view = AppView::drop;
    m->expanded = true;
  });
  return true;
}

void PointerTick::dragged(AppModel& model, bool carriesFileURLs) { model.set(&AppModel::isDragging, carriesFileURLs); }

}  // namespace brim
