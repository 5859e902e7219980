#include "ui/ViewHost.h"

#include "base/MainQueue.h"
#include "ui/NodeShared.h"
#include "ui/RenderCache.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace brim::ui {

namespace {

// Half a step of an 8-bit channel: finer changes of an opacity, a colour or
// a transition's progress never show.
constexpr double kFineTolerance = 0.5 / 255;

Rect united(Rect a, Rect b) {
  double x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  return {x0, y0, std::max(a.maxX(), b.maxX()) - x0, std::max(a.maxY(), b.maxY()) - y0};
}
bool touches(Rect a, Rect b) { return a.x <= b.maxX() && b.x <= a.maxX() && a.y <= b.maxY() && b.y <= a.maxY(); }
double area(Rect r) { return r.width * r.height; }
// Two rectangles that touch are drawn as one when their box costs no more
// than drawing both: a thing's old and new place, neighbours in a row. Two
// that only meet at a corner (puffs of steam rising side by side) stay two,
// overlap and all: the box around them would repaint what lies between.
bool mergeable(Rect a, Rect b) { return touches(a, b) && area(united(a, b)) <= area(a) + area(b); }

std::string animationKey(const Node& n, std::string_view property) {
  std::string k = n.key();
  k.push_back('.');
  k.append(property);
  return k;
}

}  // namespace

double BuildContext::now() const { return host_->now(); }
WallTime BuildContext::date() const { return host_->date(); }
void BuildContext::invalidate() { host_->invalidate(); }
void BuildContext::withAnimation(const Animation& a, const std::function<void()>& change) { host_->withAnimation(a, change); }

void ResolveContext::enter(Node& n) {
  n.path_ = path;
  n.key_ = path + "@" + std::to_string(depth++);
  n.keyHash_ = std::hash<std::string>{}(n.key_);
  n.moving_.clear();
}

void ResolveContext::child(Node& n, const std::string& segment) {
  ResolveContext sub{host, path + "/" + segment, 0, animation, pending, disabled};
  n.resolve(sub);
}

double ResolveContext::animate(Node& n, std::string_view property, double target, double tolerance) {
  return host.animate(animationKey(n, property), target, animation, tolerance);
}

void ResolveContext::animateInPlace(Node& n, std::string_view property, double& value, double tolerance) {
  std::string key = animationKey(n, property);
  const double target = value;
  value = host.animate(key, target, animation, tolerance);
  if (host.animationRunning(key)) n.moving_.push_back({std::move(key), &value, target, tolerance});
}

ViewHost::ViewHost(Root root, Clock now, DateClock date)
    : rootFn_(std::move(root)), now_(std::move(now)), date_(std::move(date)), cache_(&RenderCache::main()) {
  if (!now_) now_ = [] { return MainQueue::main().now().count(); };
  if (!date_) date_ = [] { return MainQueue::main().wallNow(); };
}

ViewHost::~ViewHost() {
  for (auto& [weak, placement] : nativesShown_)
    if (auto native = weak.lock()) native->place({});
}

void ViewHost::setSize(Size size) {
  if (size == size_) return;
  size_ = size;
  damageAll();
  invalidate();
}

void ViewHost::setScale(double scale) {
  if (!(scale > 0) || !std::isfinite(scale) || scale == scale_) return;
  scale_ = scale;
  damageAll();
}

void ViewHost::damageAll() {
  damage_.clear();
  damage_.push_back({0, 0, size_.width, size_.height});
}

void ViewHost::addDamage(Rect r) {
  // Only what lies on the host counts.
  double x0 = std::max(0.0, r.x), y0 = std::max(0.0, r.y);
  double x1 = std::min(size_.width, r.maxX()), y1 = std::min(size_.height, r.maxY());
  if (!(x1 > x0) || !(y1 > y0)) return;
  r = {x0, y0, x1 - x0, y1 - y0};
  for (bool merged = true; merged;) {
    merged = false;
    for (std::size_t i = 0; i < damage_.size(); ++i) {
      if (!mergeable(damage_[i], r)) continue;
      r = united(r, damage_[i]);
      damage_[i] = damage_.back();
      damage_.pop_back();
      merged = true;
      break;
    }
  }
  damage_.push_back(r);
  if (damage_.size() > kMaxDamageRects) {
    Rect all = damage_[0];
    for (const Rect& d : damage_) all = united(all, d);
    damage_.clear();
    damage_.push_back(all);
  }
}

void ViewHost::compareLooks() {
  auto byKey = [](const LookRecord& a, const LookRecord& b) { return a.key != b.key ? a.key < b.key : a.look < b.look; };
  std::sort(looksNext_.begin(), looksNext_.end(), byKey);
  // Both lists are sorted: walk them side by side. Leaves that changed
  // damage where they were and where they are; those that came or went are
  // set aside.
  gone_.clear();
  came_.clear();
  std::size_t i = 0, j = 0;
  while (i < looks_.size() || j < looksNext_.size()) {
    if (j == looksNext_.size() || (i < looks_.size() && looks_[i].key < looksNext_[j].key)) {
      gone_.push_back(looks_[i++]);
    } else if (i == looks_.size() || looksNext_[j].key < looks_[i].key) {
      came_.push_back(looksNext_[j++]);
    } else {
      const LookRecord &was = looks_[i++], &is = looksNext_[j++];
      if (was.look == is.look && was.bounds == is.bounds) continue;
      addDamage(was.bounds);
      addDamage(is.bounds);
    }
  }
  // A leaf that only changed its identity (a sibling before it came or
  // went) draws the same pixels in the same place: no damage.
  auto byLook = [](const LookRecord& a, const LookRecord& b) {
    if (a.look != b.look) return a.look < b.look;
    if (a.bounds.x != b.bounds.x) return a.bounds.x < b.bounds.x;
    if (a.bounds.y != b.bounds.y) return a.bounds.y < b.bounds.y;
    if (a.bounds.width != b.bounds.width) return a.bounds.width < b.bounds.width;
    return a.bounds.height < b.bounds.height;
  };
  std::sort(gone_.begin(), gone_.end(), byLook);
  std::sort(came_.begin(), came_.end(), byLook);
  i = 0, j = 0;
  while (i < gone_.size() || j < came_.size()) {
    if (j == came_.size() || (i < gone_.size() && byLook(gone_[i], came_[j]))) {
      addDamage(gone_[i++].bounds);
    } else if (i == gone_.size() || byLook(came_[j], gone_[i])) {
      addDamage(came_[j++].bounds);
    } else {
      ++i, ++j;
    }
  }
  takeInSpreading(looksNext_);
  std::swap(looks_, looksNext_);
  looksNext_.clear();
}

void ViewHost::takeInSpreading(const std::vector<LookRecord>& looks) {
  // A blurred drawing redrawn in part would blur what the redraw cut off.
  // Each one is taken in whole at most once: merged rectangles may end an
  // ulp short of the bounds they took in, and asking again would never end.
  takenIn_.assign(looks.size(), 0);
  for (bool grown = !damage_.empty(); grown;) {
    grown = false;
    for (std::size_t k = 0; k < looks.size(); ++k) {
      const LookRecord& r = looks[k];
      if (!r.spreads || takenIn_[k]) continue;
      const double x0 = std::max(0.0, r.bounds.x), y0 = std::max(0.0, r.bounds.y);
      const Rect b{x0, y0, std::min(size_.width, r.bounds.maxX()) - x0, std::min(size_.height, r.bounds.maxY()) - y0};
      if (b.isEmpty()) continue;
      bool touched = false, inside = false;
      for (const Rect& d : damage_) {
        touched = touched || touches(d, b);
        inside = inside || (d.x <= b.x && d.y <= b.y && d.maxX() >= b.maxX() && d.maxY() >= b.maxY());
      }
      if (inside) takenIn_[k] = 1;
      if (touched && !inside) {
        addDamage(b);
        takenIn_[k] = 1;
        grown = true;
      }
    }
  }
}

std::optional<double> ViewHost::tickDue() const {
  std::optional<double> due;
  for (const TickingCanvasNode* n : ticking_) {
    // One that shows the same until the next build asks for nothing.
    if (!std::isfinite(n->due())) continue;
    due = due ? std::min(*due, n->due()) : n->due();
  }
  return due;
}

void ViewHost::tick(double t) {
  bool changed = false;
  for (TickingCanvasNode* n : ticking_) {
    if (n->due() > t) continue;
    std::size_t was = 0, is = 0;
    tickDamage_.clear();
    if (!n->step(t, tickDamage_, was, is)) continue;
    changed = true;
    for (const Rect& r : tickDamage_) addDamage(r);
    // Its record takes the new digest, so that the next build compares
    // with what is on screen; the records stay sorted.
    const std::size_t key = static_cast<Node*>(n)->keyHash_;
    auto it = std::lower_bound(looks_.begin(), looks_.end(), key, [](const LookRecord& r, std::size_t k) { return r.key < k; });
    for (; it != looks_.end() && it->key == key; ++it) {
      if (it->look != was) continue;
      it->look = is;
      for (; it + 1 != looks_.end() && it[1].key == key && it[1].look < it->look; ++it) std::iter_swap(it, it + 1);
      for (; it != looks_.begin() && it[-1].key == key && it->look < it[-1].look; --it) std::iter_swap(it, it - 1);
      break;
    }
  }
  if (changed) takeInSpreading(looks_);
}

void ViewHost::invalidate() {
  bool was = needsFrame();
  dirty_ = true;
  if (!was) notifyNeedsFrame();
}

void ViewHost::observe(ObservableObject& object) {
  // The subscription is owned by this host: the raw `this` never outlives it.
  observed_.push_back(object.objectWillChange.connect([this] { invalidate(); }));
}

void ViewHost::withAnimation(const Animation& animation, const std::function<void()>& change) {
  transaction_ = animation;
  if (change) change();
  invalidate();
}

void ViewHost::notifyNeedsFrame() {
  if (onNeedsFrame) onNeedsFrame();
}

bool ViewHost::needsFrame() const {
  if (dirty_ || (frameDue_ && *frameDue_ <= now())) return true;
  if (auto due = tickDue(); due && *due <= now()) return true;
  if (!animating_) return false;
  const double t = now();
  if (t == builtAt_) return false;
  return animationShowsAt(t);
}

bool ViewHost::animationShowsAt(double t) const {
  for (const auto& [key, e] : animations_) {
    if (!e.value.animating()) continue;
    const double tolerance = e.tolerance > 0 ? e.tolerance : kFineTolerance;
    if (std::fabs(e.value.value(t) - e.shown) >= tolerance || e.value.settledWithin(t, tolerance)) return true;
  }
  return false;
}

namespace {
std::optional<double> earliest(std::optional<double> a, std::optional<double> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}
}  // namespace

std::optional<double> ViewHost::nextFrameTime() const {
  if (dirty_ || animating_) return now();
  return earliest(frameDue_, tickDue());
}

std::optional<double> ViewHost::nextVisibleFrame(double interval, double horizon) const {
  const double t0 = now();
  const std::optional<double> due = earliest(frameDue_, tickDue());
  if (dirty_ || (due && *due <= t0)) return t0;
  if (!animating_) return due;
  // Views leaving under a transition with nothing left to move go at the
  // next build: no reason to wait.
  const bool moving = std::any_of(animations_.begin(), animations_.end(), [](const auto& kv) { return kv.second.value.animating(); });
  if (!moving || !(interval > 0)) return t0;
  const int steps = std::max(1, int(std::ceil(horizon / interval - 1e-9)));
  for (int k = 1; k <= steps; ++k) {
    const double t = t0 + k * interval;
    if ((due && *due <= t) || animationShowsAt(t)) return t;
  }
  return t0 + steps * interval;
}

void ViewHost::requestFrameAt(double t) { frameDue_ = frameDue_ ? std::min(*frameDue_, t) : t; }

std::any& ViewHost::stateSlot(const std::string& path, std::string_view key) {
  StateEntry& e = states_[path];
  e.used = true;
  return e.slots[std::string(key)];
}

double ViewHost::animate(const std::string& key, double target, const std::optional<Animation>& animation, double tolerance) {
  double t = now();
  if (!(tolerance > 0)) tolerance = kFineTolerance;
  auto it = animations_.find(key);
  if (it == animations_.end()) {
    // A value seen for the first time shows its target at once.
    animations_.emplace(key, AnimEntry{AnimatedValue(target), true, tolerance, target});
    return target;
  }
  AnimEntry& e = it->second;
  e.used = true;
  e.tolerance = tolerance;
  if (e.value.target() != target) e.value.retarget(target, animation, t);
  e.value.finishIfSettled(t, tolerance);
  e.shown = e.value.value(t);
  return e.shown;
}

bool ViewHost::animationRunning(const std::string& key) const {
  auto it = animations_.find(key);
  return it != animations_.end() && it->second.value.animating();
}

void ViewHost::registerNative(const std::shared_ptr<NativeView>& view, const NativePlacement& placement) {
  natives_.emplace_back(view, placement);
}

std::optional<Rect> ViewHost::space(const std::string& name) const {
  auto it = spaces_.find(name);
  if (it == spaces_.end()) return std::nullopt;
  return it->second;
}

void ViewHost::update() {
  const double t = now();
  if (!root_ || dirty_ || (frameDue_ && *frameDue_ <= t)) {
    build();
    return;
  }
  // Ticking canvases first: an advance then surveys what they show now.
  if (auto due = tickDue(); due && *due <= t) tick(t);
  if (animating_ && t != builtAt_) {
    advance();
    // A view leaving under a transition goes when it ends: that takes a build.
    if (leavingEnded()) build();
  }
}

bool ViewHost::leavingEnded() const {
  for (const auto& [path, leaving] : ghosts)
    for (const Ghost& g : leaving)
      if (!animationRunning(g.progressKey)) return true;
  return false;
}

void ViewHost::advance() {
  ++revision_;
  builtAt_ = now();
  root_->reanimate(*this);
  layOut();
  animating_ = false;
  for (auto& [k, a] : animations_) animating_ = animating_ || a.value.animating();
}

void ViewHost::layOut() {
  // The root at its fitted size, centred in the host.
  Node::beginLayoutPass();
  Size fitted = root_->fit(Proposal::of(size_), *cache_);
  root_->place({(size_.width - fitted.width) / 2, (size_.height - fitted.height) / 2, fitted.width, fitted.height}, *cache_);
  for (InputNode* in : spaceNodes_) spaces_[in->text] = in->frame();
  // What each leaf draws now against the previous layout: the damage.
  SurveyContext survey{&looksNext_, {0, 0, size_.width, size_.height}};
  root_->survey(survey);
  // Each branch keeps where its leaves were found, so that a draw of a
  // small region passes by the branches outside it (see Node::culled).
  const auto gather = [](const auto& self, Node& n) -> void {
    bool branch = false;
    n.forEachChild([&](Node& c) {
      self(self, c);
      if (!branch) n.drawn_ = {};
      branch = true;
      if (n.drawn_ == nodes::kHoldsNative || c.drawn_ == nodes::kHoldsNative)
        n.drawn_ = nodes::kHoldsNative;
      else if (!c.drawn_.isEmpty())
        n.drawn_ = n.drawn_.isEmpty() ? c.drawn_ : united(n.drawn_, c.drawn_);
    });
    if (dynamic_cast<const NativeNode*>(&n)) n.drawn_ = nodes::kHoldsNative;
  };
  gather(gather, *root_);
  compareLooks();
}


void ViewHost::build() {
  if (!root_) damageAll();
  changed_ = dirty_;
  dirty_ = false;
  ++builds_;
  ++revision_;
  builtAt_ = now();
  // The previous tree lives until this one is compared with it, so that no
  // image of this build can take the place (the address) of one it showed.
  NodePtr previous = std::move(root_);
  frameDue_.reset();
  for (auto& [k, s] : states_) s.used = false;
  for (auto& [k, a] : animations_) a.used = false;
  inputs_.clear();
  spaceNodes_.clear();
  ticking_.clear();
  BuildContext rootCtx(*this, std::string());
  View view = rootFn_ ? rootFn_(rootCtx) : View();
  root_ = view.node() ? view.node() : std::make_shared<EmptyNode>();

  std::vector<std::function<void()>> pending;
  ResolveContext rc{*this, std::string(), 0, transaction_, &pending};
  transaction_.reset();
  root_->resolve(rc);
  spaces_.clear();
  layOut();

  // Forget what this build no longer shows, leaving views of containers
  // that are gone themselves.
  std::erase_if(ghosts, [&](auto& kv) { return !childrenNext.count(kv.first); });
  std::erase_if(states_, [](auto& kv) { return !kv.second.used; });
  std::erase_if(animations_, [](auto& kv) { return !kv.second.used; });
  for (auto& [key, fn] : disappearSeen)
    if (!disappearNext.count(key)) pending.push_back(fn);
  disappearSeen = std::move(disappearNext);
  disappearNext.clear();
  appearSeen = std::move(appearNext);
  appearNext.clear();
  changeSeen = std::move(changeNext);
  changeNext.clear();
  animationKeysSeen = std::move(animationKeysNext);
  animationKeysNext.clear();
  childrenSeen = std::move(childrenNext);
  childrenNext.clear();

  animating_ = !ghosts.empty();
  for (auto& [k, a] : animations_) animating_ = animating_ || a.value.animating();

  for (auto& fn : pending) fn();
}

void ViewHost::draw(Painter& painter, const std::vector<Rect>* only) {
  if (!root_) update();
  natives_.clear();
  DrawContext dc{*this, 1, {}, std::nullopt, nullptr, only};
  root_->draw(painter, dc);
  for (auto& [weak, placement] : natives_)
    if (auto native = weak.lock()) native->place(placement);
  for (auto& [weak, placement] : nativesShown_) {
    auto native = weak.lock();
    if (!native) continue;
    bool still = std::any_of(natives_.begin(), natives_.end(), [&](auto& n) { return n.first.lock() == native; });
    if (!still) native->place({});
  }
  nativesShown_ = natives_;
}

std::vector<Node*> ViewHost::hitChain(Point p) const {
  HitContext h;
  if (root_) root_->hit(p, h);
  return h.chain;
}

InputNode* ViewHost::deepest(const std::vector<Node*>& chain, InputNode::Kind kind) const {
  for (std::size_t i = 0; i < chain.size(); ++i) {
    auto* in = dynamic_cast<InputNode*>(chain[i]);
    if (!in || in->kind != kind) continue;
    // A disabled ancestor turns the control off.
    for (std::size_t j = i + 1; j < chain.size(); ++j)
      if (auto* d = dynamic_cast<InputNode*>(chain[j]); d && d->kind == InputNode::Kind::disabled && d->flag) return nullptr;
    return in;
  }
  return nullptr;
}

Point ViewHost::inSpace(const InputNode& in, Point p) const {
  Rect space = in.text.empty() ? in.frame() : this->space(in.text).value_or(Rect{});
  return {p.x - space.x, p.y - space.y};
}

void ViewHost::setButtonState(const std::string& path, bool pressed, std::optional<bool> hovered) {
  auto it = states_.find(path);
  if (it == states_.end()) return;
  it->second.slots["pressed"] = pressed;
  if (hovered) it->second.slots["hovered"] = *hovered;
  invalidate();
}

void ViewHost::pointerMoved(Point p) {
  pointer_ = p;
  auto chain = hitChain(p);
  // Hover: every hover handler under the pointer.
  std::set<std::string> now;
  for (Node* n : chain) {
    auto* in = dynamic_cast<InputNode*>(n);
    if (!in || in->kind != InputNode::Kind::hover) continue;
    now.insert(in->key());
    if (in->hoverAt) {
      // Located hover hears every move; its leave is a call with none.
      auto at = in->hoverAt;
      hoverHandlers_[in->key()] = [at](bool inside) {
        if (!inside) at(std::nullopt);
      };
      at(inSpace(*in, p));
    } else if (!hovered_.count(in->key())) {
      hoverHandlers_[in->key()] = in->hoverAction;
      if (in->hoverAction) in->hoverAction(true);
    }
  }
  for (auto& key : hovered_)
    if (!now.count(key)) {
      if (auto& fn = hoverHandlers_[key]) fn(false);
      hoverHandlers_.erase(key);
    }
  hovered_ = std::move(now);
  // Buttons show their hover state.
  InputNode* button = deepest(chain, InputNode::Kind::button);
  std::optional<std::string> buttonPath = button ? std::optional(button->path()) : std::nullopt;
  if (buttonPath != hoverButton_) {
    if (hoverButton_) setButtonState(*hoverButton_, false, false);
    if (buttonPath) setButtonState(*buttonPath, pressButton_ == buttonPath, true);
    hoverButton_ = buttonPath;
  }
  // A file drag, once the pointer went far enough from where it was pressed.
  if (fileDragPress_) {
    auto it = inputs_.find(fileDragPress_->key);
    if (it == inputs_.end()) {
      fileDragPress_.reset();
    } else if (std::hypot(p.x - fileDragPress_->start.x, p.y - fileDragPress_->start.y) >= it->second->minimumDistance) {
      auto begin = it->second->fileDrag;
      fileDragPress_.reset();
      if (std::optional<FileDrag> carried = begin ? begin() : std::nullopt) {
        // The drag takes the pointer: no tap, drag or pressed button is left.
        endFileDrag(false);
        drag_.reset();
        pressKey_.reset();
        if (pressButton_) setButtonState(*pressButton_, false, std::nullopt);
        pressButton_.reset();
        fileDrag_ = std::move(carried);
        if (onFileDrag) {
          FileDrag shown = *fileDrag_;  // the host may end it at once
          onFileDrag(shown, p);
        }
        return;
      }
    }
  }
  // Drags.
  if (drag_) {
    auto it = inputs_.find(drag_->key);
    if (it == inputs_.end()) {
      drag_.reset();
      return;
    }
    InputNode* d = it->second;
    double dist = std::hypot(p.x - drag_->start.x, p.y - drag_->start.y);
    if (!drag_->active && dist >= d->minimumDistance) drag_->active = true;
    if (drag_->active && d->dragChanged) {
      Rect space = d->text.empty() ? d->frame() : this->space(d->text).value_or(Rect{});
      DragValue v{{drag_->start.x - space.x, drag_->start.y - space.y}, {p.x - space.x, p.y - space.y},
                  {p.x - drag_->start.x, p.y - drag_->start.y}};
      d->dragChanged(v);
    }
  }
}

void ViewHost::pointerPressed(Point p) {
  pointer_ = p;
  auto chain = hitChain(p);
  InputNode* tap = nullptr;
  for (Node* n : chain) {
    auto* in = dynamic_cast<InputNode*>(n);
    if (in && (in->kind == InputNode::Kind::tap || in->kind == InputNode::Kind::button)) {
      tap = deepest(std::vector<Node*>(std::find(chain.begin(), chain.end(), n), chain.end()), in->kind);
      break;
    }
  }
  pressKey_ = tap ? std::optional(tap->key()) : std::nullopt;
  if (tap && tap->kind == InputNode::Kind::button) {
    pressButton_ = tap->path();
    // A button that came under a still pointer had no move to hover it: it
    // is the hovered one from its press on, so the next move takes that back.
    if (hoverButton_ && *hoverButton_ != *pressButton_) setButtonState(*hoverButton_, false, false);
    hoverButton_ = pressButton_;
    setButtonState(tap->path(), true, true);
  }
  InputNode* fileDrag = deepest(chain, InputNode::Kind::fileDrag);
  if (fileDrag)
    fileDragPress_ = Drag{fileDrag->key(), p, false};
  else
    fileDragPress_.reset();
  InputNode* drag = deepest(chain, InputNode::Kind::drag);
  if (drag)
    drag_ = Drag{drag->key(), p, false};
  else
    drag_.reset();
}

void ViewHost::pointerReleased(Point p) {
  pointer_ = p;
  fileDragPress_.reset();
  bool dragged = false;
  if (drag_) {
    dragged = drag_->active;
    if (dragged) {
      auto it = inputs_.find(drag_->key);
      if (it != inputs_.end() && it->second->dragEnded) {
        InputNode* d = it->second;
        Rect space = d->text.empty() ? d->frame() : this->space(d->text).value_or(Rect{});
        d->dragEnded({{drag_->start.x - space.x, drag_->start.y - space.y}, {p.x - space.x, p.y - space.y},
                      {p.x - drag_->start.x, p.y - drag_->start.y}});
      }
    }
    drag_.reset();
  }
  if (pressButton_) {
    setButtonState(*pressButton_, false, std::nullopt);
    pressButton_.reset();
  }
  auto pressed = std::move(pressKey_);
  pressKey_.reset();
  if (!pressed || dragged) return;
  // A tap lands when the pointer comes up over the control it went down on.
  auto chain = hitChain(p);
  for (std::size_t i = 0; i < chain.size(); ++i) {
    auto* in = dynamic_cast<InputNode*>(chain[i]);
    if (in && (in->kind == InputNode::Kind::tap || in->kind == InputNode::Kind::button)) {
      InputNode* target = deepest(std::vector<Node*>(chain.begin() + long(i), chain.end()), in->kind);
      if (!target || target->key() != *pressed) return;
      if (target->kind == InputNode::Kind::tap) {
        tapped(chain, i, *target, p);
      } else if (target->action) {
        auto action = target->action;  // the action may rebuild the tree
        action();
      }
      return;
    }
  }
}

void ViewHost::endFileDrag(bool delivered) {
  if (!fileDrag_) return;
  auto ended = std::move(fileDrag_->ended);
  fileDrag_.reset();
  if (ended) ended(delivered);
}

InputNode* ViewHost::dropTargetAt(Point p) const {
  // The deepest target that no disabled ancestor turns off.
  auto chain = hitChain(p);
  for (std::size_t i = 0; i < chain.size(); ++i)
    if (auto* in = dynamic_cast<InputNode*>(chain[i]); in && in->kind == InputNode::Kind::fileDrop)
      if (InputNode* on = deepest(std::vector<Node*>(chain.begin() + long(i), chain.end()), in->kind)) return on;
  return nullptr;
}

void ViewHost::fileDragMoved(Point p) {
  InputNode* target = dropTargetAt(p);
  std::optional<std::string> key = target ? std::optional(target->key()) : std::nullopt;
  if (key == dropTarget_) return;
  fileDragLeft();
  if (!target) return;
  dropTarget_ = key;
  dropTargeted_ = target->hoverAction;
  if (dropTargeted_) {
    auto targeted = dropTargeted_;  // may rebuild the tree
    targeted(true);
  }
}

void ViewHost::fileDragLeft() {
  if (!dropTarget_) return;
  dropTarget_.reset();
  if (auto targeted = std::exchange(dropTargeted_, nullptr)) targeted(false);
}

bool ViewHost::fileDropped(const std::vector<std::string>& uris, Point p) {
  fileDragLeft();
  InputNode* target = dropTargetAt(p);
  if (!target || !target->dropPerform) return false;
  auto perform = target->dropPerform;  // may rebuild the tree
  perform(uris);
  return true;
}

void ViewHost::setDoubleClickInterval(double seconds) {
  if (std::isfinite(seconds) && seconds > 0) doubleClickInterval_ = std::min(seconds, 5.0);
}

void ViewHost::tapped(const std::vector<Node*>& chain, std::size_t from, InputNode& target, Point p) {
  // The taps of this one view: its own chain of modifiers, up to the first
  // container or scroll area above it.
  std::vector<InputNode*> group;
  for (std::size_t j = from; j < chain.size(); ++j) {
    Node* n = chain[j];
    if (!dynamic_cast<WrapperNode*>(n) || dynamic_cast<ScrollNode*>(n) || dynamic_cast<ComponentNode*>(n)) break;
    if (auto* in = dynamic_cast<InputNode*>(n); in && in->kind == InputNode::Kind::tap) group.push_back(in);
  }
  int most = 1;
  for (InputNode* in : group) most = std::max(most, in->count);

  const double t = now();
  int count = 1;
  if (lastTap_ && lastTap_->key == target.key() && t - lastTap_->at <= doubleClickInterval_ &&
      std::hypot(p.x - lastTap_->where.x, p.y - lastTap_->where.y) <= kDoubleClickDistance)
    count = lastTap_->count + 1;
  if (count > most) count = 1;  // past the longest run: a new run begins
  lastTap_ = TapRun{target.key(), t, p, count};
  // A waiting tap is settled: by a new run it happened as it was, by a
  // longer run it is gone.
  pendingTap_.cancel();
  if (auto waiting = std::exchange(pendingAction_, nullptr); waiting && count == 1) waiting();

  InputNode* exact = nullptr;
  for (InputNode* in : group)
    if (in->count == count) {
      exact = in;
      break;
    }
  if (!exact) return;
  std::function<void()> action;
  if (exact->tapAt)
    action = [at = exact->tapAt, where = inSpace(*exact, p)] { at(where); };
  else
    action = exact->action;
  if (!action) return;
  if (count == most) {
    action();  // the action may rebuild the tree
    return;
  }
  // A longer run may still come: this count's action waits for the interval.
  pendingAction_ = std::move(action);
  pendingTap_ = MainQueue::main().after(Seconds(doubleClickInterval_), [this] {
    // The timer is the host's: it never outlives it.
    if (auto waiting = std::exchange(pendingAction_, nullptr)) waiting();
  });
}

void ViewHost::pointerLeft() {
  pointer_.reset();
  for (auto& key : hovered_)
    if (auto& fn = hoverHandlers_[key]) fn(false);
  hovered_.clear();
  hoverHandlers_.clear();
  if (hoverButton_) setButtonState(*hoverButton_, false, false);
  hoverButton_.reset();
}

void ViewHost::scrolled(Point p, double dx, double dy) {
  double t = now_();
  ScrollPhase phase = !lastScroll_ || t - *lastScroll_ >= kScrollPause ? ScrollPhase::began : ScrollPhase::changed;
  lastScroll_ = t;
  scrollMonitors_.emit(ScrollEvent{p, dx, dy, phase});
  if (dx == 0 && dy == 0) return;
  for (Node* n : hitChain(p)) {
    auto* s = dynamic_cast<ScrollNode*>(n);
    if (!s || !s->offset) continue;
    double delta = dy;
    if (s->axis() == ScrollAxis::horizontal) {
      // The content follows the fingers sideways; a plain wheel, which has
      // no sideways travel, moves it too (down: towards what lies after).
      delta = dx != 0 ? -dx : dy;
    } else if (dy == 0) {
      continue;
    }
    if (!std::isfinite(delta)) return;
    *s->offset = std::clamp(*s->offset + delta, 0.0, s->scrollLimit());
    invalidate();
    return;
  }
}

void ViewHost::secondaryClicked(Point p) {
  InputNode* menu = deepest(hitChain(p), InputNode::Kind::contextMenu);
  if (menu && !menu->menu.empty() && onContextMenu) {
    auto items = menu->menu;  // showing the menu may rebuild the tree
    onContextMenu(items, p);
  }
}

std::optional<std::string> ViewHost::tooltip() const {
  if (!pointer_) return std::nullopt;
  for (Node* n : hitChain(*pointer_))
    if (auto* in = dynamic_cast<InputNode*>(n); in && in->kind == InputNode::Kind::help) return in->text;
  return std::nullopt;
}

std::vector<Node*> ViewHost::findByTag(std::string_view tag) const {
  std::vector<Node*> out;
  if (!root_) return out;
  std::function<void(Node&)> walk = [&](Node& n) {
    if (n.tag() == tag) out.push_back(&n);
    n.forEachChild(walk);
  };
  walk(*root_);
  return out;
}

}  // namespace brim::ui
