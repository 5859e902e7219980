#pragma once
// Containers of the laid-out tree: their base, the stacks, the z-stack and
// the grid.
#include "ui/NodeBase.h"

#include <string_view>

namespace brim::ui {

class ContainerNode : public Node {
 public:
  explicit ContainerNode(std::vector<NodePtr> children) : children_(std::move(children)) {}
  void resolve(ResolveContext& rc) override;
  void reanimate(ViewHost& host) override;
  void draw(Painter& p, DrawContext& dc) override;
  bool hit(Point p, HitContext& h) override;
  void forEachChild(const std::function<void(Node&)>& fn) override;
  std::optional<double> firstBaseline(RenderCache& cache) override;
  const std::vector<NodePtr>& children() const { return children_; }
  // How the children are laid out ("hstack", "zstack"...). Another kind of
  // container in a container's place is another view: the children of the
  // one before were never this one's.
  virtual std::string_view arrangement() const = 0;

 protected:
  // Which axes keep a child's centre when the child's size changes, given
  // which keep this container's.
  virtual CentreHeld centreHeldForChildren(CentreHeld) const { return {}; }
  std::vector<NodePtr> children_;
  std::vector<bool> removing_;  // children kept only while transitioning out
};

class StackNode final : public ContainerNode {
 public:
  enum class Axis { horizontal, vertical };
  StackNode(Axis axis, std::vector<NodePtr> children, double spacing, int alignment);
  std::string_view arrangement() const override { return axis_ == Axis::horizontal ? "hstack" : "vstack"; }
  Size sizeThatFits(const Proposal& p, RenderCache& cache) override;
  void place(Rect frame, RenderCache& cache) override;

 protected:
  CentreHeld centreHeldForChildren(CentreHeld held) const override;

 private:
  // Each child's length along the axis, valid until the next call.
  const std::vector<double>& mainSizes(const Proposal& p, RenderCache& cache, Size* total);
  // Each child's first baseline below its top, placed at the given widths
  // and cross height; returns the height of the lined-up row.
  double baselines(const std::vector<double>& widths, std::optional<double> height, RenderCache& cache,
                   std::vector<double>& below, std::vector<Size>& sizes);
  Axis axis_;
  double spacing_;
  int alignment_;  // 0 leading/top, 1 centre, 2 trailing/bottom, 3 first text baseline
  // Scratch of the layout, kept so that laying out again at each animation
  // frame allocates nothing (a node is never laid out inside itself).
  std::vector<double> sizes_, minimum_, flexibility_, priority_, below_;
  std::vector<std::size_t> order_;
  std::vector<Size> childSizes_;
};

class ZStackNode final : public ContainerNode {
 public:
  ZStackNode(std::vector<NodePtr> children, Alignment alignment) : ContainerNode(std::move(children)), alignment_(alignment) {}
  std::string_view arrangement() const override { return "zstack"; }
  Size sizeThatFits(const Proposal& p, RenderCache& cache) override;
  void place(Rect frame, RenderCache& cache) override;
  void draw(Painter& p, DrawContext& dc) override;
  bool hit(Point p, HitContext& h) override;

 protected:
  CentreHeld centreHeldForChildren(CentreHeld held) const override;

 private:
  // The children's drawing order, found again after each layout.
  const std::vector<std::size_t>& byZ();
  Alignment alignment_;
  std::vector<std::size_t> order_;
  std::vector<double> z_;
  bool ordered_ = false;
};

class GridNode final : public ContainerNode {
 public:
  GridNode(std::vector<GridItem> columns, std::vector<NodePtr> children, double hSpacing, double vSpacing)
      : ContainerNode(std::move(children)), columns_(std::move(columns)), hSpacing_(hSpacing), vSpacing_(vSpacing) {}
  std::string_view arrangement() const override { return "grid"; }
  Size sizeThatFits(const Proposal& p, RenderCache& cache) override;
  void place(Rect frame, RenderCache& cache) override;

 private:
  std::vector<double> columnWidths(std::optional<double> width);
  std::vector<GridItem> columns_;
  double hSpacing_, vSpacing_;
};

}  // namespace brim::ui
