#pragma once
// Containers that wrap their children into lines.
#include "ui/NodeStacks.h"

namespace brim::ui {

class FlowNode final : public ContainerNode {
 public:
  FlowNode(std::vector<NodePtr> children, double hSpacing, double vSpacing)
      : ContainerNode(std::move(children)), hSpacing_(hSpacing), vSpacing_(vSpacing) {}
  std::string_view arrangement() const override { return "flow"; }
  Size sizeThatFits(const Proposal& p, RenderCache& cache) override;
  void place(Rect frame, RenderCache& cache) override;

 private:
  // Child rectangles relative to the origin for a width.
  std::vector<Rect> arrange(std::optional<double> width, RenderCache& cache, Size* total);
  double hSpacing_, vSpacing_;
};

// Items at their ideal sizes, in lines that fill from the leading edge and
// wrap when the next item would pass the width (400 points when the offer
// leaves it open); the first item of a line never wraps, so an over-wide
// item sits alone and overflows. One gap serves both axes.
class FluxNode final : public ContainerNode {
 public:
  static constexpr double kLargeurOuverte = 400;
  FluxNode(std::vector<NodePtr> children, double espace) : ContainerNode(std::move(children)), espace_(espace) {}
  std::string_view arrangement() const override { return "flux"; }
  Size sizeThatFits(const Proposal& p, RenderCache& cache) override;
  void place(Rect frame, RenderCache& cache) override;

 private:
  double espace_;
};

}  // namespace brim::ui
