#pragma once
// The wrapper that changes how its child is drawn: offsets, opacity,
// scales and turns, blur, colour, shadows, clips and z-order.
#include "ui/NodeWrappers.h"

namespace brim::ui {

class EffectNode final : public WrapperNode {
 public:
  enum class Kind { offset, opacity, scale, rotation, rotation3D, blur, brightness, saturation, shadow, clip, zIndex };
  EffectNode(NodePtr child, Kind kind) : WrapperNode(std::move(child)), kind(kind) {}
  void draw(Painter& p, DrawContext& dc) override;
  bool hit(Point p, HitContext& h) override;
  void resolve(ResolveContext& rc) override;
  void survey(SurveyContext& sc) override;
  double zIndex() override { return kind == Kind::zIndex ? value : WrapperNode::zIndex(); }
  // The effect's transform from the child's space to the parent's.
  Affine transform() const;

  Kind kind;
  double x = 0, y = 0, value = 0;  // offset, scales, angle, opacity, radius, z
  UnitPoint anchor = UnitPoint::center();
  Axis3D axis;
  Color color;
  Shape shape;

 private:
  // A clip's outline, in layout and in host space, made again only when
  // the frame or the transform moved: drawing runs at every frame.
  const Path& clipOutline();
  const std::shared_ptr<const Path>& hostClip(const Affine& transform);
  Path clip_;
  std::optional<Rect> clipFrame_;
  std::shared_ptr<const Path> hostClip_;
  Affine hostClipTransform_;
};

}  // namespace brim::ui
