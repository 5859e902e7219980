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

// A still subtree drawn once into a picture, then laid down: what moves over
// it (a ticking canvas) repaints it at the cost of one paint instead of its
// paths and texts. The picture is kept for the look the subtree's leaves
// recorded at the last survey (what each draws, where and how), so a state
// caught while it moved is never shown for another. A look is drawn
// directly the first time and kept from its second draw on; while the host
// animates the subtree is drawn directly, and a subtree holding a ticking
// canvas or a native child always is (their looks change without a survey). The
// picture stands on whole device pixels and keeps the subtree's offset
// within them, so it lands pixel for pixel where a direct draw would. Under
// a rotation or an uneven stretch it draws directly.
class KeptNode final : public WrapperNode {
 public:
  KeptNode(NodePtr child, std::string key) : WrapperNode(std::move(child)), key_(std::move(key)) {}
  void draw(Painter& p, DrawContext& dc) override;
  void survey(SurveyContext& sc) override;

 private:
  std::string key_;
  std::size_t look_ = 0;  // of the leaves below, at the last survey
  std::size_t lastDrawnLook_ = 0;
  bool keepable_ = false;
  // The picture's key for the look and placement below, made again only
  // when one of them changes: a frame of steam lays the picture down
  // without formatting.
  std::string pictureKey_;
  std::size_t keyedLook_ = 0;
  double keyedScale_ = 0, keyedX_ = 0, keyedY_ = 0;
  Size keyedSize_;
};

}  // namespace brim::ui
