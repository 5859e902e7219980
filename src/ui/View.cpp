/*
 * Builds the node tree behind views. A modifier leaves its view as it is and returns a new one
 * whose node wraps the old, so the order of calls is the order of nesting, innermost first.
 * Effects, input handling and metadata each share one node class, told apart by a kind and filled
 * in by a small setter. Leaves and containers make their nodes directly, containers passing on
 * their children's nodes in the order given. Timelines are components whose body works out the
 * tick to show and may ask the host for the next frame.
 */
#include "ui/View.h"

#include "ui/Node.h"
#include "ui/ViewHost.h"

#include <cmath>
#include <cstdio>

namespace brim::ui {

namespace {

// The node type's constructor has to take the wrapped node first, then the modifier's own
// arguments.
template <class T, class... A>
View wrap(const View& v, A&&... args) {
  return View(std::make_shared<T>(v.node(), std::forward<A>(args)...));
}

// The setter runs before this returns and is not kept, so callers can capture their parameters by
// reference and move out of them. The same holds for input and meta below.
View effect(const View& v, EffectNode::Kind kind, const std::function<void(EffectNode&)>& set) {
  auto n = std::make_shared<EffectNode>(v.node(), kind);
  set(*n);
  return View(n);
}

View input(const View& v, InputNode::Kind kind, const std::function<void(InputNode&)>& set) {
  auto n = std::make_shared<InputNode>(v.node(), kind);
  set(*n);
  return View(n);
}

View meta(const View& v, MetaNode::Kind kind, const std::function<void(MetaNode&)>& set) {
  auto n = std::make_shared<MetaNode>(v.node(), kind);
  set(*n);
  return View(n);
}

std::vector<NodePtr> nodesOf(std::vector<View>& views) {
  std::vector<NodePtr> out;
  out.reserve(views.size());
  for (auto& v : views) out.push_back(v.node());
  return out;
}

}  // namespace

// ---- transitions ----
Transition Transition::opacity() {
  Transition t;
  t.insertion.fade = t.removal.fade = true;
  return t;
}
Transition Transition::move(Edge edge) {
  Transition t;
  t.insertion.moveEdge = t.removal.moveEdge = edge;
  return t;
}
Transition Transition::offset(double x, double y) {
  Transition t;
  t.insertion.offset = t.removal.offset = {x, y};
  return t;
}
Transition Transition::scale(double s, UnitPoint anchor) {
  Transition t;
  t.insertion.scale = t.removal.scale = s;
  t.insertion.anchor = t.removal.anchor = anchor;
  return t;
}
Transition Transition::blurScaleFade(double blur, double s, UnitPoint anchor) {
  // Starting from scale sets the anchor on both halves; fade and blur are then added to it.
  Transition t = scale(s, anchor);
  t.insertion.fade = t.removal.fade = true;
  t.insertion.blur = t.removal.blur = blur;
  return t;
}
// Takes the coming half, with its animation, from the first transition and the going half from the
// second; their other halves are dropped. The values are listed in the order of Transition's
// fields.
Transition Transition::asymmetric(const Transition& insertion, const Transition& removal) {
  return {insertion.insertion, removal.removal, insertion.insertionAnimation, removal.removalAnimation};
}
Transition Transition::combined(const Transition& o) const {
  // Offsets and blurs add up and scales multiply, while the later edge replaces the earlier one.
  // Scale 0.5 combined with scale 0.8 gives 0.4 about the second one's anchor.
  auto merge = [](Effect a, const Effect& b) {
    a.fade = a.fade || b.fade;
    a.offset = {a.offset.x + b.offset.x, a.offset.y + b.offset.y};
    if (b.moveEdge) a.moveEdge = b.moveEdge;
    // A scale of 1 means no scaling, so its anchor must not replace one that matters: scale
    // combined with opacity keeps the scale's anchor.
    if (b.scale != 1) a.scale *= b.scale, a.anchor = b.anchor;
    a.blur += b.blur;
    return a;
  };
  // For animations the first one set wins, the opposite of edges and anchors: o only fills in what
  // this transition leaves open.
  return {merge(insertion, o.insertion), merge(removal, o.removal), insertionAnimation ? insertionAnimation : o.insertionAnimation,
          removalAnimation ? removalAnimation : o.removalAnimation};
}
// Replaces the animations of both halves, also those that asymmetric or combined brought along, so
// call it before combining when the halves should differ.
Transition Transition::animation(const Animation& a) const {
  Transition t = *this;
  t.insertionAnimation = t.removalAnimation = a;
  return t;
}

// ---- modifiers ----
View::View() : node_(std::make_shared<EmptyNode>()) {}

View View::padding(EdgeInsets insets) const { return wrap<PaddingNode>(*this, insets); }
View View::frame(std::optional<double> w, std::optional<double> h, Alignment a) const { return wrap<FrameNode>(*this, w, h, a); }
View View::frame(const FlexFrame& flex) const { return wrap<FrameNode>(*this, flex); }
View View::fixedSize(bool h, bool v) const { return wrap<FixedSizeNode>(*this, h, v); }
View View::layoutPriority(double priority) const {
  return meta(*this, MetaNode::Kind::priority, [&](MetaNode& n) { n.value = priority; });
}
// The last argument places the decoration: false puts it behind the content, true above it. The
// view itself stays the first node in both cases.
View View::background(View behind, Alignment a) const { return wrap<DecorNode>(*this, behind.node(), a, false); }
View View::overlay(View above, Alignment a) const { return wrap<DecorNode>(*this, above.node(), a, true); }

View View::offset(double x, double y) const {
  return effect(*this, EffectNode::Kind::offset, [&](EffectNode& n) { n.x = x, n.y = y; });
}
View View::opacity(double alpha) const {
  return effect(*this, EffectNode::Kind::opacity, [&](EffectNode& n) { n.value = alpha; });
}
View View::scaleEffect(double sx, double sy, UnitPoint anchor) const {
  return effect(*this, EffectNode::Kind::scale, [&](EffectNode& n) { n.x = sx, n.y = sy, n.anchor = anchor; });
}
View View::rotationEffect(double radians, UnitPoint anchor) const {
  return effect(*this, EffectNode::Kind::rotation, [&](EffectNode& n) { n.value = radians, n.anchor = anchor; });
}
View View::rotation3DEffect(double radians, Axis3D axis, UnitPoint anchor, double perspective) const {
  return effect(*this, EffectNode::Kind::rotation3D, [&](EffectNode& n) {
    // The node has no field named for perspective; for this kind it travels in x.
    n.value = radians, n.axis = axis, n.anchor = anchor, n.x = perspective;
  });
}
View View::blur(double radius) const {
  return effect(*this, EffectNode::Kind::blur, [&](EffectNode& n) { n.value = radius; });
}
View View::brightness(double amount) const {
  return effect(*this, EffectNode::Kind::brightness, [&](EffectNode& n) { n.value = amount; });
}

View View::saturation(double amount) const {
  return effect(*this, EffectNode::Kind::saturation, [&](EffectNode& n) { n.value = amount; });
}
View View::shadow(Color color, double radius, double x, double y) const {
  // For a shadow, value is the blur radius and x and y are the offset. What these shared fields
  // mean depends on the node's kind.
  return effect(*this, EffectNode::Kind::shadow, [&](EffectNode& n) { n.color = color, n.value = radius, n.x = x, n.y = y; });
}
View View::clipShape(Shape shape) const {
  return effect(*this, EffectNode::Kind::clip, [&](EffectNode& n) { n.shape = std::move(shape); });
}
View View::zIndex(double z) const {
  return effect(*this, EffectNode::Kind::zIndex, [&](EffectNode& n) { n.value = z; });
}

View View::kept(std::string key) const { return View(std::make_shared<KeptNode>(node_, std::move(key))); }

View View::contentShape(Shape shape) const {
  return input(*this, InputNode::Kind::contentShape, [&](InputNode& n) { n.shape = std::move(shape); });
}
View View::allowsHitTesting(bool enabled) const {
  return input(*this, InputNode::Kind::hitTesting, [&](InputNode& n) { n.flag = enabled; });
}
View View::disabled(bool disabled) const {
  return input(*this, InputNode::Kind::disabled, [&](InputNode& n) { n.flag = disabled; });
}
View View::onTapGesture(std::function<void()> action) const {
  return input(*this, InputNode::Kind::tap, [&](InputNode& n) { n.action = std::move(action); });
}
View View::onTapGesture(int count, std::function<void()> action) const {
  return input(*this, InputNode::Kind::tap, [&](InputNode& n) {
    n.action = std::move(action);
    // Zero and negative counts become 1, so the gesture can still be met.
    n.count = std::max(1, count);
  });
}
View View::onFileDrag(std::function<std::optional<FileDrag>()> begin, double minimumDistance) const {
  return input(*this, InputNode::Kind::fileDrag, [&](InputNode& n) {
    n.fileDrag = std::move(begin);
    // Infinity and NaN fall back to 6, and negative distances become 0. The finite test has to
    // come first, because std::max(0.0, NaN) would give 0 instead of the fallback.
    n.minimumDistance = std::isfinite(minimumDistance) ? std::max(0.0, minimumDistance) : 6;
  });
}
View View::onFileDrop(std::function<void(bool)> targeted, std::function<void(const std::vector<std::string>&)> perform) const {
  return input(*this, InputNode::Kind::fileDrop, [&](InputNode& n) {
    n.hoverAction = std::move(targeted);
    n.dropPerform = std::move(perform);
  });
}
View View::onHover(std::function<void(bool)> action) const {
  return input(*this, InputNode::Kind::hover, [&](InputNode& n) { n.hoverAction = std::move(action); });
}
View View::onTapGesture(std::function<void(Point)> action, std::string space) const {
  // Sets tapAt and leaves action empty, unlike the other two tap gestures of the same kind. The
  // name of the coordinate space travels in text.
  return input(*this, InputNode::Kind::tap, [&](InputNode& n) { n.tapAt = std::move(action), n.text = std::move(space); });
}
View View::onContinuousHover(std::function<void(std::optional<Point>)> action, std::string space) const {
  // The same kind as onHover, but the callback goes into hoverAt and the space's name into text.
  return input(*this, InputNode::Kind::hover, [&](InputNode& n) { n.hoverAt = std::move(action), n.text = std::move(space); });
}
View View::onDrag(std::function<void(const DragValue&)> changed, std::function<void(const DragValue&)> ended,
                  std::string space, double minimumDistance) const {
  return input(*this, InputNode::Kind::drag, [&](InputNode& n) {
    n.dragChanged = std::move(changed), n.dragEnded = std::move(ended);
    n.text = std::move(space), n.minimumDistance = minimumDistance;
  });
}
View View::coordinateSpace(std::string name) const {
  return input(*this, InputNode::Kind::coordinateSpace, [&](InputNode& n) { n.text = std::move(name); });
}
View View::contextMenu(std::vector<MenuItem> items) const {
  return input(*this, InputNode::Kind::contextMenu, [&](InputNode& n) { n.menu = std::move(items); });
}
View View::help(std::string tooltip) const {
  return input(*this, InputNode::Kind::help, [&](InputNode& n) { n.text = std::move(tooltip); });
}

View View::accessibilityLabel(std::string label) const {
  return meta(*this, MetaNode::Kind::accessibility, [&](MetaNode& n) { n.text = std::move(label); });
}

View View::id(std::string identity) const {
  return meta(*this, MetaNode::Kind::id, [&](MetaNode& n) { n.text = std::move(identity); });
}
View View::tag(std::string tag) const {
  return meta(*this, MetaNode::Kind::tag, [&](MetaNode& n) { n.text = std::move(tag); });
}
View View::onAppear(std::function<void()> action) const {
  return meta(*this, MetaNode::Kind::appear, [&](MetaNode& n) { n.action = std::move(action); });
}
View View::onDisappear(std::function<void()> action) const {
  return meta(*this, MetaNode::Kind::disappear, [&](MetaNode& n) { n.action = std::move(action); });
}
View View::onChange(double value, std::function<void(double, double)> action) const {
  return meta(*this, MetaNode::Kind::change, [&](MetaNode& n) { n.changeKey = value, n.changeAction = std::move(action); });
}
View View::onChange(ChangeKey key, std::function<void()> action) const {
  return meta(*this, MetaNode::Kind::change, [&](MetaNode& n) {
    n.changeKey = key;
    // The node calls back with two numbers, which this form drops. An empty action is left unset:
    // wrapped, it would look callable and throw when called.
    if (action) n.changeAction = [action = std::move(action)](double, double) { action(); };
  });
}
View View::transition(Transition t) const {
  return meta(*this, MetaNode::Kind::transition, [&](MetaNode& n) { n.transition = t; });
}
View View::animation(std::optional<Animation> animation, ChangeKey value) const {
  // The key shares its field with onChange; the node's kind tells the two uses apart.
  return meta(*this, MetaNode::Kind::animation, [&](MetaNode& n) { n.animation = animation, n.changeKey = value; });
}

// ---- leaves ----
View EmptyView() { return View(); }
View Text(std::string text, TextStyle style) { return View(std::make_shared<TextNode>(std::move(text), style)); }
View Text(std::vector<std::string> forms, TextStyle style) {
  // Empty forms go first, so that the count below is of usable ones.
  std::erase_if(forms, [](const std::string& f) { return f.empty(); });
  // With one form left, or none, this is an ordinary text: {"", "Mon"} becomes Text("Mon"), and a
  // list of empty strings becomes an empty text.
  if (forms.size() < 2) return Text(forms.empty() ? std::string() : std::move(forms.front()), style);
  return View(std::make_shared<TextNode>(std::move(forms), style));
}
// No stroke style means the shape is filled; Stroke below makes the same node with a style.
View Fill(Shape shape, Paint paint) { return View(std::make_shared<ShapeNode>(std::move(shape), std::move(paint), std::nullopt)); }
View Stroke(Shape shape, Paint paint, StrokeStyle style) {
  return View(std::make_shared<ShapeNode>(std::move(shape), std::move(paint), std::move(style)));
}
View ImageView(Image image, bool resizable, ContentMode mode, double radius) {
  return View(std::make_shared<ImageNode>(std::move(image), resizable, mode, radius));
}
View BlurredImage(Image image, double radius, ContentMode mode, double cornerRadius) {
  return View(std::make_shared<BlurredImageNode>(std::move(image), radius, mode, cornerRadius));
}
View Symbol(std::string name, double size, Paint paint) {
  return View(std::make_shared<SymbolNode>(std::move(name), size, std::move(paint)));
}
View Spacer(double minLength) { return View(std::make_shared<SpacerNode>(minLength)); }
View Canvas(std::function<void(Painter&, Size, WallTime)> draw) { return View(std::make_shared<CanvasNode>(std::move(draw))); }
View Canvas(std::string contentKey, double outset, std::function<void(Painter&, Size, WallTime)> draw) {
  return View(std::make_shared<CanvasNode>(std::move(draw), std::move(contentKey), outset));
}
View TickingCanvas(Ticking ticking) { return View(std::make_shared<TickingCanvasNode>(std::move(ticking))); }
View NativeChild(std::shared_ptr<NativeView> native, bool allowsInput) {
  return View(std::make_shared<NativeNode>(std::move(native), allowsInput));
}

// ---- containers ----
View HStack(std::vector<View> children, double spacing, VAlign a) {
  // One node class serves both axes, so the alignment is passed as a plain int: a VAlign here, an
  // HAlign in VStack. It can only be read together with the axis.
  return View(std::make_shared<StackNode>(StackNode::Axis::horizontal, nodesOf(children), spacing, int(a)));
}
View VStack(std::vector<View> children, double spacing, HAlign a) {
  return View(std::make_shared<StackNode>(StackNode::Axis::vertical, nodesOf(children), spacing, int(a)));
}
View ZStack(std::vector<View> children, Alignment a) {
  return View(std::make_shared<ZStackNode>(nodesOf(children), a));
}
View Grid(std::vector<GridItem> columns, std::vector<View> children, double h, double v) {
  return View(std::make_shared<GridNode>(std::move(columns), nodesOf(children), h, v));
}
View Flow(std::vector<View> children, double h, double v) {
  return View(std::make_shared<FlowNode>(nodesOf(children), h, v));
}
View Flux(std::vector<View> children, double espace) {
  return View(std::make_shared<FluxNode>(nodesOf(children), espace));
}
View NumericText(std::string text, TextStyle style, double number) {
  char key[48];
  // Seventeen significant digits tell any two different finite doubles apart, so each new number
  // gives the text a new identity and with it the fade. 0.1 becomes "n0.10000000000000001"; the
  // longest result fits well within the 48 bytes. A changed text with the same number keeps its
  // identity.
  std::snprintf(key, sizeof key, "n%.17g", number);
  Transition fade = Transition::opacity().animation(Animation::easeInOut(0.3));
  return ZStack({Text(std::move(text), style).id(key).transition(fade)});
}
View ScrollView(View content, ScrollAxis axis) { return View(std::make_shared<ScrollNode>(content.node(), axis)); }
View Button(std::function<void()> action, std::function<View(const ButtonState&)> label) {
  // The empty node only fills the child's place: the label is kept as a function of the button's
  // state and is not called here.
  auto n = std::make_shared<InputNode>(std::make_shared<EmptyNode>(), InputNode::Kind::button);
  n->action = std::move(action);
  n->label = std::move(label);
  return View(n);
}

View Component(std::function<View(BuildContext&)> body) {
  // Interval 0 and false mark a plain component, one that is no timeline.
  return View(std::make_shared<ComponentNode>(std::move(body), 0, false));
}
namespace {

// The periodic schedule of a timeline: the tick to show now, and when the
// next one is wanted (every tick, or the first at or after `nextChange`).
View timelineBody(BuildContext& ctx, double interval, const std::function<std::optional<WallTime>(WallTime)>* nextChange,
                  const std::function<View(BuildContext&, WallTime)>& body) {
  const WallTime date = ctx.date();
  // Written as a negation so that NaN is caught along with zero and negative intervals. The body
  // then gets the current date, and no frame is asked for here.
  if (!(interval > 0)) return body(ctx, date);
  // A periodic schedule from when the view appeared: rebuilt between two
  // of its ticks because something else moved, it shows the last tick's
  // date, so it changes, and wakes, only at its next tick.
  const double now = ctx.now();
  // A reference into the state kept for this view: now is only the first build's value, and
  // assigning to start below moves the schedule for later builds too.
  double& start = ctx.state<double>("timeline.start", now);
  // What it reads changed: it shows that now, and ticks on from here.
  if (ctx.host().changed()) start = now;
  // With start 10, interval 0.5 and now 11.3, two whole ticks have passed: last is 11.0, the date
  // shown lies 0.3 s back, and the next tick falls at 11.5.
  double ticks = std::floor((now - start) / interval);
  // The negated test also catches NaN. Starting again from now keeps last from lying in the future
  // or being no number at all.
  if (!(ticks >= 0) || !std::isfinite(ticks)) start = now, ticks = 0;  // the clock went back
  const double last = start + ticks * interval;
  // The schedule counts in ctx.now() seconds while the body wants wall time, so the tick's age is
  // taken off the current date.
  const WallTime tick = date - std::chrono::duration_cast<WallTime::duration>(Seconds(now - last));
  if (!nextChange) {
    // Counted from the last tick, not from now, so a late build does not push later ticks back.
    ctx.host().requestFrameAt(last + interval);
  } else if (auto next = (*nextChange)(tick)) {
    // The first tick at or after the change, one tick on at least.
    const double ahead = std::chrono::duration<double>(*next - tick).count();
    // The small allowance absorbs rounding: a change 3 ticks ahead that comes out as 3.0000000001
    // stays at 3 instead of waiting for a fourth. With an interval of 60 and a change 150 s ahead,
    // 2.5 rounds up to 3.
    double steps = std::ceil(ahead / interval - 1e-9);
    // A change at or before the tick shown would ask for a frame in the past; it waits one tick
    // instead, as does a result that is not finite.
    if (!(steps >= 1) || !std::isfinite(steps)) steps = 1;
    // The cap keeps a very distant change at a finite, bounded time. When nextChange returns
    // nothing, no frame is asked for at all.
    ctx.host().requestFrameAt(last + std::min(steps, 1e9) * interval);
  }
  return body(ctx, tick);
}

}  // namespace

View TimelineView(double minimumInterval, std::function<View(BuildContext&, WallTime)> body) {
  auto fn = [body = std::move(body), interval = minimumInterval](BuildContext& ctx) {
    return timelineBody(ctx, interval, nullptr, body);
  };
  // Negative and NaN intervals become 0 for the node (std::max returns its first argument when
  // compared with NaN), in line with timelineBody, which treats them like 0.
  return View(std::make_shared<ComponentNode>(std::move(fn), std::max(0.0, minimumInterval), true));
}

View TimelineView(double minimumInterval, std::function<std::optional<WallTime>(WallTime)> nextChange,
                  std::function<View(BuildContext&, WallTime)> body) {
  auto fn = [body = std::move(body), next = std::move(nextChange), interval = minimumInterval](BuildContext& ctx) {
    // An empty function is passed as null, which makes this tick at every interval. The pointer
    // refers to the closure's own copy and is used only during the call.
    return timelineBody(ctx, interval, next ? &next : nullptr, body);
  };
  // Not a plain timeline for the node: it asks for its own next frame.
  const bool everyTick = !(minimumInterval > 0);
  return View(std::make_shared<ComponentNode>(std::move(fn), 0, everyTick));
}

}  // namespace brim::ui
