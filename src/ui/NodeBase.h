#pragma once
// The base of the laid-out tree: the node every piece derives from, and the
// offers, transforms and survey records the walks over it carry.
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
  // Adds the record of a leaf whose content digest is `content`; `where`,
  // when given, receives the digest of where and how it is drawn (its look
  // is mix(*where, content)).
  void add(Node& n, std::size_t content, double extra = 0, std::size_t* where = nullptr);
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
  // Where a stack draws it among its siblings: the outermost z-index of its
  // modifier chain. Asked at every frame, so a virtual call, not a cast.
  virtual double zIndex() { Node* w = wrapped(); return w ? w->zIndex() : 0; }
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

}  // namespace brim::ui
