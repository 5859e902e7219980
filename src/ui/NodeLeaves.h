#pragma once
// Leaves of the laid-out tree: text, shapes, images, symbols, spacers,
// canvases and native children.
#include "ui/NodeBase.h"

#include <algorithm>

namespace brim::ui {

class EmptyNode final : public Node {
 public:
  Size sizeThatFits(const Proposal&, RenderCache&) override { return {}; }
  void draw(Painter&, DrawContext&) override {}
  bool hit(Point, HitContext&) override { return false; }
};

class TextNode final : public Node {
 public:
  TextNode(std::string text, TextStyle style) : text_(std::move(text)), style_(style) {}
  // Several forms, longest first: the node shows the first whole in its frame.
  TextNode(std::vector<std::string> forms, TextStyle style)
      : text_(forms.empty() ? std::string() : forms.front()), style_(style), forms_(std::move(forms)) {}
  Size sizeThatFits(const Proposal& p, RenderCache& cache) override;
  void place(Rect frame, RenderCache& cache) override;
  void draw(Painter& p, DrawContext& dc) override;
  bool hit(Point p, HitContext& h) override;
  std::optional<double> firstBaseline(RenderCache& cache) override;
  void survey(SurveyContext& sc) override;
  const std::string& text() const { return text_; }
  const TextStyle& style() const { return style_; }

 private:
  // The text's size at a width, kept: its text and style never change,
  // and laying it out again at each frame would cost the most of a frame.
  Size measured(RenderCache& cache, double maxWidth);
  // Of the forms, the first whole in this width (the last when none is).
  std::size_t formFor(RenderCache& cache, double width);
  std::string text_;  // the form shown
  TextStyle style_;
  std::vector<std::string> forms_;
  std::vector<double> formWidths_;  // their one-line widths, once measured
  std::size_t shownForm_ = 0;
  std::array<std::pair<double, Size>, 4> measured_;
  std::uint8_t measuredCount_ = 0, measuredNext_ = 0;
};

class ShapeNode final : public Node {
 public:
  ShapeNode(Shape shape, Paint paint, std::optional<StrokeStyle> stroke)
      : shape_(std::move(shape)), paint_(std::move(paint)), stroke_(std::move(stroke)) {}
  Size sizeThatFits(const Proposal& p, RenderCache& cache) override;
  void draw(Painter& p, DrawContext& dc) override;
  bool hit(Point p, HitContext& h) override;
  void resolve(ResolveContext& rc) override;
  void survey(SurveyContext& sc) override;
  const Paint& paint() const { return paint_; }

 private:
  // The outline in the current frame, made once per frame size and place.
  const Path& outline();
  Shape shape_;
  Paint paint_;
  std::optional<StrokeStyle> stroke_;
  Path outline_;
  std::optional<Rect> outlineFrame_;
};

// What an image leaf and a blurred one share: the image's own size, or the
// proposal's kept to its aspect where it may resize, and its whole frame hit.
class ImageLeaf : public Node {
 public:
  Size sizeThatFits(const Proposal& p, RenderCache& cache) override;
  bool hit(Point p, HitContext& h) override;

 protected:
  ImageLeaf(Image image, bool resizable, ContentMode mode)
      : image_(std::move(image)), resizable_(resizable), mode_(mode) {}
  Image image_;
  bool resizable_;
  ContentMode mode_;
};

class ImageNode final : public ImageLeaf {
 public:
  ImageNode(Image image, bool resizable, ContentMode mode, double radius)
      : ImageLeaf(std::move(image), resizable, mode), radius_(radius) {}
  void draw(Painter& p, DrawContext& dc) override;
  void survey(SurveyContext& sc) override;

 private:
  double radius_;
};

// An image blurred once and kept (see Painter::blurredImage): its pixels
// depend on the image alone, so a redraw of part of it stays right and
// redrawing what lies over it does not blur again.
class BlurredImageNode final : public ImageLeaf {
 public:
  BlurredImageNode(Image image, double radius, ContentMode mode, double cornerRadius)
      : ImageLeaf(std::move(image), true, mode), radius_(radius), corner_(cornerRadius) {}
  void draw(Painter& p, DrawContext& dc) override;
  void survey(SurveyContext& sc) override;

 private:
  double radius_;
  double corner_;
};

class SymbolNode final : public Node {
 public:
  SymbolNode(std::string name, double size, Paint paint) : name_(std::move(name)), size_(size), paint_(std::move(paint)) {}
  Size sizeThatFits(const Proposal& p, RenderCache& cache) override;
  void draw(Painter& p, DrawContext& dc) override;
  bool hit(Point p, HitContext& h) override;
  void survey(SurveyContext& sc) override;
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  double size_;
  Paint paint_;
};

class SpacerNode final : public Node {
 public:
  enum class Axis { both, horizontal, vertical };
  explicit SpacerNode(double minLength) : minLength_(minLength) {}
  Size sizeThatFits(const Proposal& p, RenderCache& cache) override;
  void draw(Painter&, DrawContext&) override {}
  bool hit(Point, HitContext&) override { return false; }
  Axis axis = Axis::both;

 private:
  double minLength_;
};

class CanvasNode final : public Node {
 public:
  explicit CanvasNode(std::function<void(Painter&, Size, WallTime)> fn) : fn_(std::move(fn)) {}
  // A canvas whose drawing depends only on `contentKey` and its frame, and
  // stays within `outset` points around the frame.
  CanvasNode(std::function<void(Painter&, Size, WallTime)> fn, std::string contentKey, double outset)
      : fn_(std::move(fn)), contentKey_(std::move(contentKey)), outset_(outset) {}
  Size sizeThatFits(const Proposal& p, RenderCache& cache) override;
  void draw(Painter& p, DrawContext& dc) override;
  bool hit(Point p, HitContext& h) override;
  void survey(SurveyContext& sc) override;

 private:
  std::function<void(Painter&, Size, WallTime)> fn_;
  std::optional<std::string> contentKey_;
  double outset_ = 0;
};

// A canvas that moves by itself (see TickingCanvas): the host asks it again
// at its interval, between builds, and repaints it where it changed.
class TickingCanvasNode final : public Node {
 public:
  explicit TickingCanvasNode(Ticking ticking) : t_(std::move(ticking)) {}
  Size sizeThatFits(const Proposal& p, RenderCache& cache) override;
  void draw(Painter& p, DrawContext& dc) override;
  bool hit(Point p, HitContext& h) override;
  void resolve(ResolveContext& rc) override;
  void survey(SurveyContext& sc) override;

  // When it wants to be asked again (host seconds); a display tick that
  // lands a rounding error short of the interval still counts.
  double due() const { return nextAt_ - 1e-6; }
  // Shows the drawing of time `now`. When that differs from what it showed,
  // adds to `damage` (host points) where it drew and where it draws now,
  // gives the look record's old and new digests, and returns true.
  bool step(double now, std::vector<Rect>& damage, std::size_t& was, std::size_t& is);

 private:
  // Where it draws at time t, in host points.
  Rect reachAt(double t) const;
  // When what it shows at t is next worth asking for.
  double nextAfter(double t) const { return t_.next ? std::max(t + t_.interval, t_.next(t)) : t + t_.interval; }
  Ticking t_;
  double shownAt_ = 0;
  double nextAt_ = 0;
  std::size_t shown_ = 0;
  // From the last survey: where it is drawn.
  std::size_t where_ = 0;
  Affine transform_;
  std::optional<Rect> clip_;
  double bleed_ = 0;
  bool surveyed_ = false;
};

class NativeNode final : public Node {
 public:
  NativeNode(std::shared_ptr<NativeView> native, bool input) : native_(std::move(native)), input_(input) {}
  Size sizeThatFits(const Proposal& p, RenderCache& cache) override;
  void draw(Painter& p, DrawContext& dc) override;
  bool hit(Point p, HitContext& h) override;

 private:
  std::shared_ptr<NativeView> native_;
  bool input_;
};

}  // namespace brim::ui
