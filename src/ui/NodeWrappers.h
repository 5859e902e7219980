/*
 * Each wrapper owns one child and stands between it and its parent: a size proposal passes down
 * through sizeThatFits, the answer comes back adjusted, and place then hands the child its final
 * rectangle. The base passes everything straight through, so a subclass overrides just the steps
 * it changes. Resolving precedes layout where a node needs state, as the scroll offset does, and
 * drawing and hit testing rely on the frames that place recorded.
 */
#pragma once
// Wrappers of the laid-out tree that place their child: scrolling,
// padding, frames, fixed sizes and decorations.
#include "ui/NodeBase.h"

namespace brim::ui {

class WrapperNode : public Node {
 public:
  explicit WrapperNode(NodePtr child) : child_(std::move(child)) {}
  Size sizeThatFits(const Proposal& p, RenderCache& cache) override { return child_->fit(p, cache); }
  void place(Rect frame, RenderCache& cache) override;
  void draw(Painter& p, DrawContext& dc) override { child_->draw(p, dc); }
  bool hit(Point p, HitContext& h) override;
  void forEachChild(const std::function<void(Node&)>& fn) override { fn(*child_); }
  // Lets a caller walk down a chain of modifiers one child at a time, until a node that wraps
  // nothing.
  Node* wrapped() override { return child_.get(); }
  const NodePtr& child() const { return child_; }
  void setChild(NodePtr c) { child_ = std::move(c); }

 protected:
  NodePtr child_;
};

class ScrollNode final : public WrapperNode {
 public:
  explicit ScrollNode(NodePtr child, ScrollAxis axis = ScrollAxis::vertical) : WrapperNode(std::move(child)), axis_(axis) {}
  Size sizeThatFits(const Proposal& p, RenderCache& cache) override;
  void place(Rect frame, RenderCache& cache) override;
  void draw(Painter& p, DrawContext& dc) override;
  bool hit(Point p, HitContext& h) override;
  void resolve(ResolveContext& rc) override;
  void survey(SurveyContext& sc) override;
  double contentHeight() const { return contentHeight_; }
  ScrollAxis axis() const { return axis_; }
  // How far the content can move along the axis.
  double scrollLimit() const;
  // The per-identity scroll position, shared with the host's state so that
  // a scroll view still leaving (its identity gone) reads a live value.
  std::shared_ptr<double> offset;

 private:
  // The content's shift for the offset.
  Point shift() const;
  ScrollAxis axis_;
  // Recorded by place and 0 until then; the length across the axis is the frame's own.
  double contentHeight_ = 0, contentWidth_ = 0;
};

// Shrinks the proposal by the insets and adds them back to the child's answer.
class PaddingNode final : public WrapperNode {
 public:
  PaddingNode(NodePtr child, EdgeInsets insets) : WrapperNode(std::move(child)), insets_(insets) {}
  Size sizeThatFits(const Proposal& p, RenderCache& cache) override;
  void place(Rect frame, RenderCache& cache) override;

 private:
  EdgeInsets insets_;
};

class FrameNode final : public WrapperNode {
 public:
  // The fixed form: a length left empty follows the child, and of flex_ only the alignment is set.
  FrameNode(NodePtr child, std::optional<double> w, std::optional<double> h, Alignment a)
      : WrapperNode(std::move(child)), width_(w), height_(h), flex_{{}, {}, {}, {}, a}, fixed_(true) {}
  // The flexible form: width_ and height_ stay empty and the limits in flex_ decide.
  FrameNode(NodePtr child, FlexFrame flex) : WrapperNode(std::move(child)), flex_(flex), fixed_(false) {}
  Size sizeThatFits(const Proposal& p, RenderCache& cache) override;
  void place(Rect frame, RenderCache& cache) override;
  void resolve(ResolveContext& rc) override;

 private:
  std::optional<double> width_, height_;
  FlexFrame flex_;
  bool fixed_;
};

// Ignores the offer along the chosen axes, so that the child takes the length it wants there.
class FixedSizeNode final : public WrapperNode {
 public:
  FixedSizeNode(NodePtr child, bool h, bool v) : WrapperNode(std::move(child)), h_(h), v_(v) {}
  Size sizeThatFits(const Proposal& p, RenderCache& cache) override;
  void place(Rect frame, RenderCache& cache) override;

 private:
  bool h_, v_;
};

// Sizes itself by the child alone; the decoration is a second subtree, which wrapped() does not
// reach.
class DecorNode final : public WrapperNode {
 public:
  DecorNode(NodePtr child, NodePtr decoration, Alignment a, bool above)
      : WrapperNode(std::move(child)), decoration_(std::move(decoration)), alignment_(a), above_(above) {}
  void place(Rect frame, RenderCache& cache) override;
  void draw(Painter& p, DrawContext& dc) override;
  bool hit(Point p, HitContext& h) override;
  void resolve(ResolveContext& rc) override;
  void forEachChild(const std::function<void(Node&)>& fn) override;

 private:
  NodePtr decoration_;
  Alignment alignment_;
  // True for an overlay, false for a background; decides the order of drawing, hits and visits.
  bool above_;
};

}  // namespace brim::ui
