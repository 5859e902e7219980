#pragma once
// Declarative views: values built by functions and modifiers, composed the
// way a screen reads, e.g.
//
//   VStack({Text("Salut", style), Spacer(), Circle(accent).frame(20, 20)}, 6)
//       .padding(12)
//       .background(Capsule(Color::black()))
//       .onTapGesture([&] { model.open(); })
//
// A View is cheap to build every time a model changes; the host keeps what
// must outlive a build (per-identity state, animations, removed views still
// transitioning out). Main thread only.
#include "base/MainQueue.h"
#include "ui/Animation.h"
#include "ui/Image.h"
#include "ui/Painter.h"
#include "ui/Text.h"

#include <any>
#include <concepts>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace brim::ui {

class Node;
class BuildContext;
class NativeView;

enum class HAlign { leading, center, trailing };
// firstTextBaseline lines a row's children up on their first text baseline
// (a child without text on its bottom edge); elsewhere it centres.
enum class VAlign { top, center, bottom, firstTextBaseline };
struct Alignment {
  HAlign h = HAlign::center;
  VAlign v = VAlign::center;
  static constexpr Alignment center() { return {}; }
  static constexpr Alignment top() { return {HAlign::center, VAlign::top}; }
  static constexpr Alignment bottom() { return {HAlign::center, VAlign::bottom}; }
  static constexpr Alignment leading() { return {HAlign::leading, VAlign::center}; }
  static constexpr Alignment trailing() { return {HAlign::trailing, VAlign::center}; }
  static constexpr Alignment topLeading() { return {HAlign::leading, VAlign::top}; }
  static constexpr Alignment topTrailing() { return {HAlign::trailing, VAlign::top}; }
  static constexpr Alignment bottomLeading() { return {HAlign::leading, VAlign::bottom}; }
  static constexpr Alignment bottomTrailing() { return {HAlign::trailing, VAlign::bottom}; }
};

enum class Edge { top, leading, bottom, trailing };

struct EdgeInsets {
  double top = 0, leading = 0, bottom = 0, trailing = 0;
  static constexpr EdgeInsets all(double d) { return {d, d, d, d}; }
  static constexpr EdgeInsets horizontal(double d) { return {0, d, 0, d}; }
  static constexpr EdgeInsets vertical(double d) { return {d, 0, d, 0}; }
};

struct FlexFrame {
  std::optional<double> minWidth = {}, maxWidth = {}, minHeight = {}, maxHeight = {};
  Alignment alignment = {};
};

struct DragValue {
  Point startLocation = {}, location = {};
  Size translation = {};
};

struct MenuItem {
  std::string title = {};
  std::function<void()> action = {};
  bool enabled = true;
};

struct ButtonState {
  bool pressed = false, hovered = false, enabled = true;
};

// How a view enters and leaves (progress 1 = in place, 0 = out).
struct Transition {
  struct Effect {
    bool fade = false;
    Point offset = {};
    std::optional<Edge> moveEdge = {};
    double scale = 1;
    UnitPoint anchor = UnitPoint::center();
    double blur = 0;
  };
  Effect insertion = {}, removal = {};
  // Each way's own timing; without one, the change's animation moves it
  // (and a change made without animation shows or drops it at once).
  std::optional<Animation> insertionAnimation = {}, removalAnimation = {};

  static Transition identity() { return {}; }
  static Transition opacity();
  static Transition move(Edge edge);
  static Transition offset(double x, double y);
  static Transition scale(double s, UnitPoint anchor = UnitPoint::center());
  // Blurred, shrunk towards the anchor and faded.
  static Transition blurScaleFade(double blur, double scale, UnitPoint anchor);
  static Transition asymmetric(const Transition& insertion, const Transition& removal);
  Transition combined(const Transition& other) const;
  // Enters and leaves with this animation, whatever animates the change.
  Transition animation(const Animation& animation) const;
};

struct GridItem {
  enum class Kind { fixed, flexible };
  Kind kind = Kind::flexible;
  double size = 0;  // fixed width, or the flexible minimum
  double maximum = kUnbounded;
  static GridItem fixed(double w) { return {Kind::fixed, w, w}; }
  static GridItem flexible(double minimum = 10, double maximum = kUnbounded) { return {Kind::flexible, minimum, maximum}; }
};

// What a change handler or a keyed animation compares from one build to the
// next: a number, or any hashable value (a text, an identifier) compared by
// its hash, so callers need not turn texts into numbers.
class ChangeKey {
 public:
  ChangeKey() = default;
  ChangeKey(double number) : number_(number) {}
  ChangeKey(const char* text) : ChangeKey(std::string_view(text)) {}
  template <class T>
    requires(!std::is_arithmetic_v<T> && !std::is_pointer_v<T> &&
             requires(const T& v) { { std::hash<T>{}(v) } -> std::convertible_to<std::size_t>; })
  ChangeKey(const T& value) : hashed_(true), hash_(std::hash<T>{}(value)) {}

  // The number given, or NaN for a hashed value.
  double number() const { return hashed_ ? std::numeric_limits<double>::quiet_NaN() : number_; }
  bool operator==(const ChangeKey& o) const {
    return hashed_ == o.hashed_ && (hashed_ ? hash_ == o.hash_ : number_ == o.number_);
  }

 private:
  double number_ = 0;
  bool hashed_ = false;
  std::size_t hash_ = 0;
};

struct FileDrag;

// A drawing that moves by itself while shown, at most every `interval`
// seconds: `look(t)` digests what it shows at host time t (monotonic
// seconds), `reach(t)` says where it draws then (its frame's points; none:
// anywhere within `outset` of its frame), `draw` draws it. `next(t)`, when
// given, says when the drawing shown at t is next worth showing again (a
// slow motion waits until it has moved about a device pixel): the host
// asks again at the later of that and t + interval; infinity: not before
// the next build (what it would change on needs one). Called between builds:
// they must read nothing that a build could change, and allocate nothing.
struct Ticking {
  double interval = 1.0 / 30;
  double outset = 0;
  std::function<std::size_t(double t)> look;
  std::function<Rect(double t)> reach = {};
  std::function<void(Painter&, Size, double t)> draw;
  std::function<double(double t)> next = {};
};

class View {
 public:
  View();  // an empty view
  explicit View(std::shared_ptr<Node> node) : node_(std::move(node)) {}
  const std::shared_ptr<Node>& node() const { return node_; }

  // Layout
  View padding(double all) const { return padding(EdgeInsets::all(all)); }
  View padding(EdgeInsets insets) const;
  View frame(std::optional<double> width, std::optional<double> height, Alignment alignment = {}) const;
  View frame(const FlexFrame& flex) const;
  View fixedSize(bool horizontal = true, bool vertical = true) const;
  View layoutPriority(double priority) const;
  View background(View behind, Alignment alignment = {}) const;
  View overlay(View above, Alignment alignment = {}) const;
  // Effects (drawing and hit testing, not layout)
  View offset(double x, double y) const;
  View opacity(double alpha) const;
  View scaleEffect(double s, UnitPoint anchor = UnitPoint::center()) const { return scaleEffect(s, s, anchor); }
  View scaleEffect(double sx, double sy, UnitPoint anchor = UnitPoint::center()) const;
  View rotationEffect(double radians, UnitPoint anchor = UnitPoint::center()) const;
  View rotation3DEffect(double radians, Axis3D axis, UnitPoint anchor = UnitPoint::center(), double perspective = 1) const;
  View blur(double radius) const;
  // Adds `amount` to every colour component (+0.07 lightens a little).
  View brightness(double amount) const;
  // 0 draws the view in greys of the same luminance, 1 as it is.
  View saturation(double amount) const;
  View shadow(Color color, double radius, double x = 0, double y = 0) const;
  View clipShape(Shape shape) const;
  View clipped() const { return clipShape(Shape::rect()); }
  View zIndex(double z) const;
  // Drawn into a picture kept under `key` and the look it has, then laid
  // down: for a still view that something moving over it repaints at every
  // frame (see KeptNode).
  View kept(std::string key) const;
  // Input
  View contentShape(Shape shape) const;
  View allowsHitTesting(bool enabled) const;
  View disabled(bool disabled) const;
  View onTapGesture(std::function<void()> action) const;
  // A tap of `count` clicks in a row, each within the double-click interval
  // of the one before. Taps of several counts on one view: the one of the
  // most clicks wins, and a shorter one waits the interval out to be sure
  // no further click follows.
  View onTapGesture(int count, std::function<void()> action) const;
  View onHover(std::function<void(bool)> action) const;
  // A tap that reports where the pointer came up, in the named coordinate
  // space (the view's own frame when the name is empty).
  View onTapGesture(std::function<void(Point)> action, std::string coordinateSpace) const;
  // Hover that follows the pointer: called with its location in the named
  // space on entering and on every move over the view, then once with none
  // when it leaves.
  View onContinuousHover(std::function<void(std::optional<Point>)> action, std::string coordinateSpace = {}) const;
  View onDrag(std::function<void(const DragValue&)> changed, std::function<void(const DragValue&)> ended,
              std::string coordinateSpace = {}, double minimumDistance = 10) const;
  View coordinateSpace(std::string name) const;
  // The view is a source of file drags: once the pointer, pressed on it,
  // has moved minimumDistance points, `begin` says what the drag carries
  // (none: no drag). The host carries it and calls its `ended`.
  View onFileDrag(std::function<std::optional<FileDrag>()> begin, double minimumDistance = 6) const;
  // The view takes file drops: `targeted` hears true when a drag of files
  // comes over it and false when it leaves or drops; `perform` gets the
  // dropped file URIs.
  View onFileDrop(std::function<void(bool)> targeted, std::function<void(const std::vector<std::string>&)> perform) const;
  // Items offered on a secondary click.
  View contextMenu(std::vector<MenuItem> items) const;
  View help(std::string tooltip) const;
  // What assistive technology reads for the view (kept in the tree).
  View accessibilityLabel(std::string label) const;
  // Identity, life and animation
  View id(std::string identity) const;
  View tag(std::string tag) const;
  View onAppear(std::function<void()> action) const;
  View onDisappear(std::function<void()> action) const;
  // Calls action(old, new) when value differs from the previous build's.
  View onChange(double value, std::function<void(double, double)> action) const;
  // Calls action when the key differs from the previous build's.
  View onChange(ChangeKey key, std::function<void()> action) const;
  View transition(Transition t) const;
  // Changes below animate with the animation when value changed since the
  // previous build.
  View animation(std::optional<Animation> animation, ChangeKey value) const;

 private:
  std::shared_ptr<Node> node_;
};

// A drag of files out of a view (see View::onFileDrag).
struct FileDrag {
  std::vector<std::string> uris;  // file:// URIs
  View image;                     // follows the pointer, centred on it
  // Once, when the drag is over: whether a destination took the files.
  std::function<void(bool delivered)> ended;
};

// Leaves
View EmptyView();
View Text(std::string text, TextStyle style);
// The first of several forms of one text that shows whole in the width
// offered ("mpv Media Player", then "mpv"); the last, cut, when none does.
// Empty forms are left out.
View Text(std::vector<std::string> forms, TextStyle style);
View Fill(Shape shape, Paint paint);  // a flexible shape filling its frame
View Stroke(Shape shape, Paint paint, StrokeStyle style);
inline View Rectangle(Paint paint) { return Fill(Shape::rect(), std::move(paint)); }
inline View Capsule(Paint paint) { return Fill(Shape::capsule(), std::move(paint)); }
inline View Circle(Paint paint) { return Fill(Shape::circle(), std::move(paint)); }
inline View RoundedRectangle(double radius, Paint paint, CornerStyle style = CornerStyle::continuous) {
  return Fill(Shape::roundedRect(radius, style), std::move(paint));
}
inline View ColorView(Color c) { return Rectangle(c); }
// An image at its pixel size in points, or resizable to fill its frame.
View ImageView(Image image, bool resizable = true, ContentMode mode = ContentMode::fill, double cornerRadius = 0);
// A resizable image placed by `mode`, clipped to the corner radius, then
// blurred by `radius` (spreading up to 3 × radius beyond its frame). The
// blur is made once per image, size and radius and kept: redrawing what lies
// over it (a bar, a text) costs no new blur.
View BlurredImage(Image image, double radius, ContentMode mode = ContentMode::fill, double cornerRadius = 0);
// A symbol image at a font size (the symbol's box side ≈ 1.2 × size).
View Symbol(std::string name, double size, Paint paint);
View Spacer(double minLength = 8);
// A text showing a number: a new number cross-fades in over the old one.
View NumericText(std::string text, TextStyle style, double number);
// Immediate-mode drawing in a flexible frame, at the host's wall time t.
View Canvas(std::function<void(Painter&, Size, WallTime t)> draw);
// A canvas whose drawing depends only on the key and its frame size, and
// reaches at most `outset` points beyond its frame: it is redrawn only when
// one of them changes.
View Canvas(std::string contentKey, double outset, std::function<void(Painter&, Size, WallTime t)> draw);
// A canvas in a flexible frame that moves by itself (see Ticking): the host
// wakes at its interval and repaints what changed without building the
// tree again, so a small motion costs only its own pixels.
View TickingCanvas(Ticking ticking);
View NativeChild(std::shared_ptr<NativeView> native, bool allowsInput = true);

// Containers
View HStack(std::vector<View> children, double spacing = 8, VAlign alignment = VAlign::center);
View VStack(std::vector<View> children, double spacing = 8, HAlign alignment = HAlign::center);
View ZStack(std::vector<View> children, Alignment alignment = {});
View Grid(std::vector<GridItem> columns, std::vector<View> children, double hSpacing = 8, double vSpacing = 8);
View Flow(std::vector<View> children, double hSpacing = 8, double vSpacing = 8);
// Wrapping lines of items at their ideal sizes (see FluxNode).
View Flux(std::vector<View> children, double espace = 6);
enum class ScrollAxis { vertical, horizontal };
View ScrollView(View content, ScrollAxis axis = ScrollAxis::vertical);
View Button(std::function<void()> action, std::function<View(const ButtonState&)> label);

// Views with a body built at their place in the tree, with per-identity
// state and the host's time.
View Component(std::function<View(BuildContext&)> body);
// Rebuilt every minimumInterval seconds (0: every frame) while shown; the
// body gets the host's wall time t.
View TimelineView(double minimumInterval, std::function<View(BuildContext&, WallTime t)> body);
// A timeline whose body changes only at some of its ticks: `nextChange`
// gives, for the date of the tick shown, the first date at which the body
// may show something else (none: not before something it reads changes).
// The view wakes at the first tick from that date on, not at every tick.
View TimelineView(double minimumInterval, std::function<std::optional<WallTime>(WallTime tick)> nextChange,
                  std::function<View(BuildContext&, WallTime t)> body);

}  // namespace brim::ui
