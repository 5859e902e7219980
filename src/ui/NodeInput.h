#pragma once
// The wrapper that takes input for its child: shapes, gestures, buttons,
// menus and file drags.
#include "ui/NodeWrappers.h"

namespace brim::ui {

class InputNode final : public WrapperNode {
 public:
  enum class Kind { contentShape, hitTesting, disabled, tap, hover, drag, coordinateSpace, help, button, contextMenu, fileDrag, fileDrop };
  InputNode(NodePtr child, Kind kind) : WrapperNode(std::move(child)), kind(kind) {}
  bool hit(Point p, HitContext& h) override;
  void resolve(ResolveContext& rc) override;

  Kind kind;
  bool flag = true;
  Shape shape;
  std::string text;  // coordinate space name or tooltip
  double minimumDistance = 10;
  int count = 1;  // taps: the clicks in a row it takes
  std::function<void()> action;
  std::function<void(bool)> hoverAction;
  // Taps and hover that report a location in the space named by `text`.
  std::function<void(Point)> tapAt;
  std::function<void(std::optional<Point>)> hoverAt;
  std::function<void(const DragValue&)> dragChanged, dragEnded;
  std::function<View(const ButtonState&)> label;  // buttons build their label at resolve
  std::vector<MenuItem> menu;
  std::function<std::optional<FileDrag>()> fileDrag;
  std::function<void(const std::vector<std::string>&)> dropPerform;  // drop targets (hoverAction: targeted)
};

}  // namespace brim::ui
