#pragma once
// Wrappers for identity and life (ids, tags, appearing, changes,
// transitions, animations) and components that build their child at
// resolve.
#include "ui/NodeLeaves.h"
#include "ui/NodeWrappers.h"

namespace brim::ui {

class MetaNode final : public WrapperNode {
 public:
  enum class Kind { id, tag, appear, disappear, change, transition, animation, priority, accessibility };
  MetaNode(NodePtr child, Kind kind) : WrapperNode(std::move(child)), kind(kind) {}
  void draw(Painter& p, DrawContext& dc) override;
  void resolve(ResolveContext& rc) override;
  void survey(SurveyContext& sc) override;
  double layoutPriority() override { return kind == Kind::priority ? value : WrapperNode::layoutPriority(); }

  Kind kind;
  std::string text;
  double value = 0;
  std::function<void()> action;
  ChangeKey changeKey;  // change and animation keys
  std::function<void(double, double)> changeAction;
  Transition transition;
  std::optional<Animation> animation;
  // Set by the host: 1 when in place, towards 0 while entering or leaving.
  double progress = 1;
  bool removing = false;
};

class ComponentNode final : public WrapperNode {
 public:
  ComponentNode(std::function<View(BuildContext&)> body, double interval, bool timeline)
      : WrapperNode(std::make_shared<EmptyNode>()), body_(std::move(body)), interval_(interval), timeline_(timeline) {}
  void resolve(ResolveContext& rc) override;

 private:
  std::function<View(BuildContext&)> body_;
  double interval_;
  bool timeline_;
};

}  // namespace brim::ui
