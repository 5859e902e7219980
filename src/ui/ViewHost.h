#pragma once
// The core of every host: builds the root view when something changed,
// resolves identities (per-identity state, animations, appear/change events,
// insertion and removal transitions), lays the tree out, draws it, and routes
// pointer input (taps, hover, drags, scrolling, buttons).
//
// Time comes from injected clocks (the main queue's by default), so tests
// drive it with virtual time. Main thread only.
#include "base/MainQueue.h"
#include "base/Published.h"
#include "ui/Node.h"
#include "ui/NativeView.h"

#include <any>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace brim::ui {

class ViewHost;

// A scroll over the host, in points. A positive dy scrolls down (content
// moves up); a positive dx is the fingers' travel to the right (content
// follows them, towards what lies before). X11 gives no gesture phases: a
// scroll after a pause of kScrollPause or more begins a gesture.
enum class ScrollPhase { began, changed };
struct ScrollEvent {
  Point location;
  double dx = 0;
  double dy = 0;
  ScrollPhase phase = ScrollPhase::began;
};

// Cheap to copy: actions may keep a copy to invalidate later.
class BuildContext {
 public:
  BuildContext(ViewHost& host, std::string path) : host_(&host), path_(std::move(path)) {}
  // State kept for this view's identity while it stays in the tree.
  template <class T>
  T& state(std::string_view key, T initial = T{});
  double now() const;   // monotonic seconds (animations)
  WallTime date() const;  // wall time (timelines)
  const std::string& path() const { return path_; }
  void invalidate();
  void withAnimation(const Animation& animation, const std::function<void()>& change);
  ViewHost& host() { return *host_; }

 private:
  ViewHost* host_;
  std::string path_;
};

struct DrawContext {
  ViewHost& host;
  double opacity = 1;
  Affine transform;           // layout space → host space
  std::optional<Rect> clip;   // host space
  std::shared_ptr<const Path> clipPath;  // the innermost clip's outline, host space
  // Drawing only these rectangles (host space): leaves outside them are
  // skipped. Null: everything.
  const std::vector<Rect>* only = nullptr;
};

struct ResolveContext {
  ViewHost& host;
  std::string path;
  int depth = 0;  // position in the current modifier chain
  std::optional<Animation> animation;
  std::vector<std::function<void()>>* pending = nullptr;
  bool disabled = false;  // under a disabled ancestor
  // See CentreHeld: set by the parent for the node being resolved.
  CentreHeld centreHeld{};

  // Resolves a node at its place: sets its path and key.
  void enter(Node& n);
  // Resolves a child with its own identity segment.
  void child(Node& n, const std::string& segment);
  // `tolerance`: how close to its target the value may settle (the
  // property's own units); see ViewHost::animate.
  double animate(Node& n, std::string_view property, double target, double tolerance = 0);
  // Sets `value`, a member of `n` holding its target, from the animation,
  // and keeps it moving on the frames where nothing is built.
  void animateInPlace(Node& n, std::string_view property, double& value, double tolerance = 0);
};

class ViewHost {
 public:
  using Root = std::function<View(BuildContext&)>;
  using Clock = std::function<double()>;
  using DateClock = std::function<WallTime()>;

  explicit ViewHost(Root root, Clock now = {}, DateClock date = {});
  ~ViewHost();
  ViewHost(const ViewHost&) = delete;
  ViewHost& operator=(const ViewHost&) = delete;

  void setSize(Size size);
  Size size() const { return size_; }
  // Device pixels per point: springs settle within half a device pixel.
  void setScale(double scale);
  double scale() const { return scale_; }
  // Half a device pixel, in points.
  double pointTolerance() const { return 0.5 / scale_; }
  // Something the views read changed: rebuild on the next frame.
  void invalidate();
  // Rebuilds whenever the object announces a change (until this host goes).
  void observe(ObservableObject& object);
  // Changes made in `change` animate with the animation.
  void withAnimation(const Animation& animation, const std::function<void()>& change);

  // A frame is wanted: a rebuild is pending, a timeline is due, or a running
  // animation moved far enough to show (half a device pixel for lengths,
  // half a colour step for the rest) or has just settled.
  bool needsFrame() const;
  // An animation runs: its frames come from the display's clock (needsFrame
  // tells which of them show something new).
  bool animating() const { return animating_; }
  // When the next frame is wanted (host's monotonic seconds), none when idle.
  std::optional<double> nextFrameTime() const;
  // Of the display's coming frames, `interval` apart from now, the first
  // that shows something new: a rebuild or a timeline due by then, or a
  // running animation that has moved far enough to show (as needsFrame
  // judges). An animation seen still for all of `horizon` gives the frame
  // at the horizon, to look again. None when idle. Lets a host stop the
  // display's clock between the visible steps of a slow animation.
  std::optional<double> nextVisibleFrame(double interval, double horizon) const;
  // Rebuilds if needed (or if animating and time moved on), then lays out.
  void update();
  // Draws the tree; with `only`, just the leaves that show inside those
  // rectangles (the painter is clipped to them by the caller).
  void draw(Painter& painter, const std::vector<Rect>* only = nullptr);

  // What changed on screen since the damage was last cleared, in host
  // points: a few rectangles (the whole host after a new size or scale).
  // Every build compares what each leaf draws, and where, with the
  // previous build; unchanged leaves add nothing.
  const std::vector<Rect>& damage() const { return damage_; }
  // More damage rectangles than this are merged into one.
  static constexpr std::size_t kMaxDamageRects = 16;
  void clearDamage() { damage_.clear(); }
  void damageAll();
  // Called when a frame becomes wanted (hosts schedule one).
  std::function<void()> onNeedsFrame;

  // Pointer input in host points (y down).
  void pointerMoved(Point p);
  void pointerPressed(Point p);
  void pointerReleased(Point p);
  void pointerLeft();
  void scrolled(Point p, double dy) { scrolled(p, 0, dy); }
  void scrolled(Point p, double dx, double dy);
  static constexpr double kScrollPause = 0.15;  // seconds without scrolling that end a gesture
  // Sees every scroll over the host, before the views do; consumes none.
  Subscription addScrollMonitor(std::function<void(const ScrollEvent&)> monitor) {
    return scrollMonitors_.connect(std::move(monitor));
  }
  // Files dragged out of a view (View::onFileDrag). A host that can carry
  // the drag sets onFileDrag and calls endFileDrag when it is over; the
  // drag under way stays readable meanwhile (tests end it themselves).
  std::function<void(const FileDrag& drag, Point at)> onFileDrag;
  const std::optional<FileDrag>& fileDrag() const { return fileDrag_; }
  // Calls the drag's `ended` once; nothing when no drag is under way.
  void endFileDrag(bool delivered);
  // A drag of files from elsewhere: moved over the host, left it, dropped
  // at p. A drop is taken (true) by the deepest drop target under p.
  void fileDragMoved(Point p);
  void fileDragLeft();
  bool fileDropped(const std::vector<std::string>& uris, Point p);
  // The desktop's double-click interval (seconds): taps in a row count as
  // one multiple click while each follows the last within it.
  void setDoubleClickInterval(double seconds);
  double doubleClickInterval() const { return doubleClickInterval_; }
  static constexpr double kDefaultDoubleClickInterval = 0.4;
  static constexpr double kDoubleClickDistance = 5;  // points the pointer may stray between clicks
  // A secondary click: offers the innermost context menu under the point.
  void secondaryClicked(Point p);
  // Shows a menu (hosts set it; items run their action when chosen).
  std::function<void(const std::vector<MenuItem>& items, Point at)> onContextMenu;
  std::optional<std::string> tooltip() const;

  // The laid-out tree.
  Node* root() const { return root_.get(); }
  std::vector<Node*> findByTag(std::string_view tag) const;
  double now() const { return now_(); }
  WallTime date() const { return date_(); }
  int builds() const { return builds_; }
  // Counts the laid-out trees: each build, and each frame where only
  // running animations moved the tree built last (nothing is built then:
  // the views read nothing new).
  int revision() const { return revision_; }
  // This build follows a change of what the views read (not only time
  // moving on for an animation or a timeline).
  bool changed() const { return changed_; }

  // Used while resolving.
  std::any& stateSlot(const std::string& path, std::string_view key);
  // The animated value under `key` now, moving towards target with the
  // animation; settled once within `tolerance` of it for good (0: half a
  // colour step, for opacities, colours and progress).
  double animate(const std::string& key, double target, const std::optional<Animation>& animation, double tolerance = 0);
  void requestFrameAt(double t);
  void registerNative(const std::shared_ptr<NativeView>& view, const NativePlacement& placement);
  void registerTicking(TickingCanvasNode* node) { ticking_.push_back(node); }
  void registerSpace(const std::string& name, Rect frame) { spaces_[name] = frame; }
  void registerInput(InputNode* node) {
    inputs_[node->key()] = node;
    if (node->kind == InputNode::Kind::coordinateSpace) spaceNodes_.push_back(node);
  }
  bool animationRunning(const std::string& key) const;
  std::optional<Rect> space(const std::string& name) const;
  RenderCache& cache() const { return *cache_; }

  // Containers' children across builds (for transitions).
  struct ChildRecord {
    std::string key;
    NodePtr node;
    MetaNode* transition = nullptr;
  };
  struct Ghost {
    std::string key;
    std::size_t index;
    NodePtr node;
    MetaNode* transition;
    std::string progressKey;  // its transition's animation
  };
  // A container's children, with how that container lays them out.
  struct Children {
    std::string_view arrangement;
    std::vector<ChildRecord> records;
  };
  std::unordered_map<std::string, Children> childrenSeen, childrenNext;
  std::unordered_map<std::string, std::vector<Ghost>> ghosts;
  // What the previous build showed, and what this build shows.
  std::set<std::string> appearSeen, appearNext;
  std::unordered_map<std::string, std::function<void()>> disappearSeen, disappearNext;
  std::unordered_map<std::string, ChangeKey> changeSeen, changeNext, animationKeysSeen, animationKeysNext;

 private:
  void build();
  // Moves the running animations of the built tree on, lays it out again
  // and records the damage, without building it.
  void advance();
  // Whether a view leaving under a transition has come to its end.
  bool leavingEnded() const;
  // Layout, coordinate spaces and damage of the current tree.
  void layOut();
  void notifyNeedsFrame();
  // Whether a running animation shows something new at time t.
  bool animationShowsAt(double t) const;
  void compareLooks();
  // Blurred drawings that the damage touches are taken in whole.
  void takeInSpreading(const std::vector<LookRecord>& looks);
  // The ticking canvases due by `t` show that time: their damage, without
  // a build.
  void tick(double t);
  // When the first ticking canvas wants to be asked again.
  std::optional<double> tickDue() const;
  void addDamage(Rect r);
  std::vector<Node*> hitChain(Point p) const;
  InputNode* deepest(const std::vector<Node*>& chain, InputNode::Kind kind) const;
  InputNode* dropTargetAt(Point p) const;
  // A host point in the input's named space (its own frame without a name).
  Point inSpace(const InputNode& in, Point p) const;
  void setButtonState(const std::string& path, bool pressed, std::optional<bool> hovered);
  // A tap landed on `target`, the deepest tap of chain[from]'s view.
  void tapped(const std::vector<Node*>& chain, std::size_t from, InputNode& target, Point p);

  Root rootFn_;
  Signal<ScrollEvent> scrollMonitors_;
  std::optional<double> lastScroll_;  // host seconds
  Clock now_;
  DateClock date_;
  RenderCache* cache_;
  Size size_;
  double scale_ = 1;
  NodePtr root_;
  bool dirty_ = true;
  bool changed_ = true;
  int builds_ = 0;
  int revision_ = 0;
  std::optional<Animation> transaction_;

  struct StateEntry {
    std::unordered_map<std::string, std::any> slots;
    bool used = false;
  };
  std::unordered_map<std::string, StateEntry> states_;
  struct AnimEntry {
    AnimatedValue value;
    bool used = false;
    double tolerance = 0;
    double shown = 0;  // the value the last build used
  };
  std::unordered_map<std::string, AnimEntry> animations_;
  bool animating_ = false;
  double builtAt_ = 0;
  // Look records of the last build (sorted by key) and of this one.
  std::vector<LookRecord> looks_, looksNext_, gone_, came_;
  std::vector<Rect> damage_;
  // Which spreading looks a frame's damage has taken in whole; kept from
  // frame to frame so that nothing is allocated.
  std::vector<char> takenIn_;
  std::optional<double> frameDue_;
  std::map<std::string, Rect> spaces_;
  // Weak: a child owned by the tree alone goes with it, and its own
  // destructor takes it off the window.
  std::vector<std::pair<std::weak_ptr<NativeView>, NativePlacement>> natives_, nativesShown_;

  // Pointer state.
  std::optional<Point> pointer_;
  std::set<std::string> hovered_;
  std::unordered_map<std::string, std::function<void(bool)>> hoverHandlers_;
  std::optional<std::string> pressKey_;
  std::optional<std::string> pressButton_;
  std::optional<std::string> hoverButton_;
  struct Drag {
    std::string key;
    Point start;
    bool active = false;
  };
  std::optional<Drag> drag_;
  std::optional<Drag> fileDragPress_;  // pressed on a file drag source
  std::optional<FileDrag> fileDrag_;
  std::optional<std::string> dropTarget_;
  std::function<void(bool)> dropTargeted_;
  // The clicks in a row so far, and a shorter tap waiting for the interval.
  struct TapRun {
    std::string key;
    double at = 0;
    Point where;
    int count = 0;
  };
  std::optional<TapRun> lastTap_;
  Timer pendingTap_;
  std::function<void()> pendingAction_;
  double doubleClickInterval_ = kDefaultDoubleClickInterval;
  std::unordered_map<std::string, InputNode*> inputs_;
  std::vector<InputNode*> spaceNodes_;  // the named coordinate spaces
  // The ticking canvases of the tree built last (it owns them).
  std::vector<TickingCanvasNode*> ticking_;
  std::vector<Rect> tickDamage_;
  std::vector<Subscription> observed_;
};

template <class T>
T& BuildContext::state(std::string_view key, T initial) {
  std::any& slot = host_->stateSlot(path_, key);
  if (!slot.has_value() || !std::any_cast<T>(&slot)) slot = std::move(initial);
  return *std::any_cast<T>(&slot);
}

}  // namespace brim::ui
