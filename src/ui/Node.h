#pragma once
// The laid-out tree behind View values. Hosts and tests read it; views build
// it through View.h only.
//
// Sections: base node; leaves; containers; wrappers (layout, effects, input,
// identity and life).
#include "ui/View.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace brim::ui {

class RenderCache;
class ViewHost;

// A size offer: none on an axis asks for the view's ideal size.
struct Proposal {
  std::optional<double> width = {}, height = {};
  bool operator==(const Proposal&) const = default;
  static Proposal ideal() { return {}; }
  static Proposal of(Size s) { return {s.width, s.height}; }
};

// A 2-D transform that keeps axes (translation and scale) plus an optional
// full affine part for rotations.
struct Affine {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;  // x' = a x + c y + tx; y' = b x + d y + ty
  Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  bool operator==(const Affine&) const = default;
  Affine then(const Affine& o) const;  // this, then o
  std::optional<Affine> inverted() const;
  static Affine translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
  static Affine scaling(double sx, double sy, Point about);
  static Affine rotation(double radians, Point about);
};

struct ResolveContext;

// Whether a node keeps its centre, on each axis, when its own size changes:
// it sits centred in a box that does not follow its size. Its edges then
// move by half the change, so a size animation shows a new step only once
// the size has moved a whole device pixel (half a pixel at each edge).
struct CentreHeld {
  bool x = false, y = false;
};
struct DrawContext;

struct HitContext {
  std::vector<Node*> chain;  // deepest first
};

// What one leaf shows, for the host's damage: where it draws (host points,
// what it spills beyond its frame included) and a digest of how it looks
// there. Two builds whose records agree draw the same pixels.
struct LookRecord {
  std::size_t key = 0;  // the node's identity
  std::size_t look = 0;
  Rect bounds;
  // Drawn blurred (a shadow, a blur): its pixels depend on its neighbours'
  // within the bleed, so a redraw that touches it redraws all of it.
  bool spreads = false;
};

// The walk that gathers the records, carrying what ancestors do to a leaf
// the way drawing does: transform, opacity, clip, and how far shadows and
// blurs spread.
struct SurveyContext {
  std::vector<LookRecord>* out;
  Rect whole;  // the host's bounds
  Affine transform = {};
  double opacity = 1;
  double brightness = 0;  // added to the colours below
  double saturation = 1;  // the colours' saturation below (0: grey)
  std::optional<Rect> clip = {};
  double bleed = 0;        // host points drawn beyond a frame
  bool unbounded = false;  // may draw anywhere inside the clip
  // Adds the record of a leaf whose content digest is `content`.
  void add(Node& n, std::size_t content, double extra = 0);
};

// ---- base node ----
class Node {
 public:
  virtual ~Node() = default;

  virtual Size sizeThatFits(const Proposal& p, RenderCache& cache) = 0;
  // sizeThatFits, remembered for the current layout pass: stacks ask their
  // children several times for the same offer, and that compounds down the
  // tree. Layout calls this one.
  Size fit(const Proposal& p, RenderCache& cache);
  // A new layout pass: what was remembered may no longer hold.
  static void beginLayoutPass();
  // Places this node (absolute layout coordinates) and its children.
  virtual void place(Rect frame, RenderCache& cache) { frame_ = frame; (void)cache; }
  virtual void draw(Painter& p, DrawContext& dc) = 0;
  // Whether the subtree has content under p (absolute layout coordinates);
  // on success the nodes down to the deepest are appended to h.chain.
  virtual bool hit(Point p, HitContext& h) = 0;
  virtual void resolve(ResolveContext& rc);
  virtual void forEachChild(const std::function<void(Node&)>& fn) { (void)fn; }
  // Adds the look records of this subtree (leaves add theirs).
  virtual void survey(SurveyContext& sc);
  // Moves the animations still running in this subtree on to the host's
  // time, in place: the tree keeps the shape and targets of its build.
  virtual void reanimate(ViewHost& host);
  // The next node of a modifier chain, if this node wraps one.
  virtual Node* wrapped() { return nullptr; }
  virtual double layoutPriority() { Node* w = wrapped(); return w ? w->layoutPriority() : 0; }
  // The first text baseline of the placed subtree (absolute layout y), none
  // when it shows no text.
  virtual std::optional<double> firstBaseline(RenderCache& cache) {
    Node* w = wrapped();
    return w ? w->firstBaseline(cache) : std::nullopt;
  }

  Rect frame() const { return frame_; }
  const std::string& path() const { return path_; }
  // A key for this node across builds: its identity path and its depth in
  // the modifier chain.
  const std::string& key() const { return key_; }
  const std::string& tag() const { return tag_; }

 protected:
  friend struct ResolveContext;
  friend struct SurveyContext;
  friend class ViewHost;
  friend class View;
  // Whether a leaf lies outside what this draw repaints.
  bool culled(const DrawContext& dc) const;
  Rect frame_;
  Rect drawn_;  // where the last survey found this leaf (host space)
  std::string path_, key_, tag_;
  std::size_t keyHash_ = 0;  // of key_, for the look records
  struct Fitted {
    Proposal offer;
    Size size;
  };
  std::array<Fitted, 3> fitted_;
  unsigned fittedPass_ = 0;
  std::uint8_t fittedCount_ = 0, fittedNext_ = 0;
  // The values of this node that were still moving when it was built, so
  // that a frame where only they move needs no build.
  struct Moving {
    std::string key;
    double* value;
    double target;
    double tolerance;
  };
  std::vector<Moving> moving_;
};

using NodePtr = std::shared_ptr<Node>;

// ---- leaves ----
class EmptyNode final : public Node {
 public:
  Size sizeThatFits(const Proposal&, RenderCache&) override { return {}; }
  void draw(Painter&, DrawContext&) override {}
  bool hit(Point, HitContext&) override { return false; }
};

class TextNode final : public Node {
 public:
  TextNode(std::string text, TextStyle style) : text_(std::move(text)), style_(style) {}
  Size sizeThatFits(const Proposal& p, RenderCache& cache) override;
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
  std::string text_;
  TextStyle style_;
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

class ImageNode final : public Node {
 public:
  ImageNode(Image image, bool resizable, ContentMode mode, double radius)
      : image_(std::move(image)), resizable_(resizable), mode_(mode), radius_(radius) {}
  Size sizeThatFits(const Proposal& p, RenderCache& cache) override;
  void draw(Painter& p, DrawContext& dc) override;
  bool hit(Point p, HitContext& h) override;
  void survey(SurveyContext& sc) override;

 private:
  Image image_;
  bool resizable_;
  ContentMode mode_;
  double radius_;
};

// An image blurred once and kept (see Painter::blurredImage): its pixels
// depend on the image alone, so a redraw of part of it stays right and
// redrawing what lies over it does not blur again.
class BlurredImageNode final : public Node {
 public:
  BlurredImageNode(Image image, double radius, ContentMode mode, double cornerRadius)
      : image_(std::move(image)), radius_(radius), mode_(mode), corner_(cornerRadius) {}
  Size sizeThatFits(const Proposal& p, RenderCache& cache) override;
  void draw(Painter& p, DrawContext& dc) override;
  bool hit(Point p, HitContext& h) override;
  void survey(SurveyContext& sc) override;

 private:
  Image image_;
  double radius_;
  ContentMode mode_;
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

// ---- containers ----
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
  Size sizeThatFits(const Proposal& p, RenderCache& cache) override;
  void place(Rect frame, RenderCache& cache) override;
  void draw(Painter& p, DrawContext& dc) override;
  bool hit(Point p, HitContext& h) override;

 protected:
  CentreHeld centreHeldForChildren(CentreHeld held) const override;

 private:
  // The children's drawing order, valid until the next call.
  const std::vector<std::size_t>& byZ();
  Alignment alignment_;
  std::vector<std::size_t> order_;
  std::vector<double> z_;
};

class GridNode final : public ContainerNode {
 public:
  GridNode(std::vector<GridItem> columns, std::vector<NodePtr> children, double hSpacing, double vSpacing)
      : ContainerNode(std::move(children)), columns_(std::move(columns)), hSpacing_(hSpacing), vSpacing_(vSpacing) {}
  Size sizeThatFits(const Proposal& p, RenderCache& cache) override;
  void place(Rect frame, RenderCache& cache) override;

 private:
  std::vector<double> columnWidths(std::optional<double> width);
  std::vector<GridItem> columns_;
  double hSpacing_, vSpacing_;
};

class FlowNode final : public ContainerNode {
 public:
  FlowNode(std::vector<NodePtr> children, double hSpacing, double vSpacing)
      : ContainerNode(std::move(children)), hSpacing_(hSpacing), vSpacing_(vSpacing) {}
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
  Size sizeThatFits(const Proposal& p, RenderCache& cache) override;
  void place(Rect frame, RenderCache& cache) override;

 private:
  double espace_;
};

// ---- wrappers ----
class WrapperNode : public Node {
 public:
  explicit WrapperNode(NodePtr child) : child_(std::move(child)) {}
  Size sizeThatFits(const Proposal& p, RenderCache& cache) override { return child_->fit(p, cache); }
  void place(Rect frame, RenderCache& cache) override;
  void draw(Painter& p, DrawContext& dc) override { child_->draw(p, dc); }
  bool hit(Point p, HitContext& h) override;
  void forEachChild(const std::function<void(Node&)>& fn) override { fn(*child_); }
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
  double contentHeight_ = 0, contentWidth_ = 0;
};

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
  FrameNode(NodePtr child, std::optional<double> w, std::optional<double> h, Alignment a)
      : WrapperNode(std::move(child)), width_(w), height_(h), flex_{{}, {}, {}, {}, a}, fixed_(true) {}
  FrameNode(NodePtr child, FlexFrame flex) : WrapperNode(std::move(child)), flex_(flex), fixed_(false) {}
  Size sizeThatFits(const Proposal& p, RenderCache& cache) override;
  void place(Rect frame, RenderCache& cache) override;
  void resolve(ResolveContext& rc) override;

 private:
  std::optional<double> width_, height_;
  FlexFrame flex_;
  bool fixed_;
};

class FixedSizeNode final : public WrapperNode {
 public:
  FixedSizeNode(NodePtr child, bool h, bool v) : WrapperNode(std::move(child)), h_(h), v_(v) {}
  Size sizeThatFits(const Proposal& p, RenderCache& cache) override;
  void place(Rect frame, RenderCache& cache) override;

 private:
  bool h_, v_;
};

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
  bool above_;
};

class EffectNode final : public WrapperNode {
 public:
  enum class Kind { offset, opacity, scale, rotation, rotation3D, blur, brightness, saturation, shadow, clip, zIndex };
  EffectNode(NodePtr child, Kind kind) : WrapperNode(std::move(child)), kind(kind) {}
  void draw(Painter& p, DrawContext& dc) override;
  bool hit(Point p, HitContext& h) override;
  void resolve(ResolveContext& rc) override;
  void survey(SurveyContext& sc) override;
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
