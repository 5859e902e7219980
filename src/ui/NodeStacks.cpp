// Containers: their base (children coming and going), the stacks, the
// z-stack and the grid.
#include "ui/Node.h"

#include "ui/NodeShared.h"
#include "ui/ViewHost.h"

#include <algorithm>
#include <numeric>

namespace brim::ui {

using namespace nodes;

namespace {

// The explicit identity of a child, looked for down its modifier chain.
std::optional<std::string> explicitId(Node* n) {
  // The outermost id wins when several are nested.
  for (; n; n = n->wrapped())
    if (auto* m = dynamic_cast<MetaNode*>(n); m && m->kind == MetaNode::Kind::id) return m->text;
  return std::nullopt;
}

// The pointer is not owning: it lives as long as the child it was found in, which is why records
// and ghosts store the node beside it.
MetaNode* transitionOf(Node* n) {
  for (; n; n = n->wrapped())
    if (auto* m = dynamic_cast<MetaNode*>(n); m && m->kind == MetaNode::Kind::transition) return m;
  return nullptr;
}

// Sorts a few indices keeping equal ones in order, without the buffer
// std::stable_sort allocates: layout sorts at every frame.
template <class Less>
void stableSort(std::vector<std::size_t>& v, Less less) {
  // An insertion sort: it stops at the first neighbour that is not greater, so equal items never
  // pass each other. Its cost grows with the square of the count, which suits the children of one
  // stack.
  for (std::size_t i = 1; i < v.size(); ++i)
    for (std::size_t j = i; j > 0 && less(v[j], v[j - 1]); --j) std::swap(v[j], v[j - 1]);
}

}  // namespace

// Matches the children by key with those of the build before, read from childrenSeen, and writes
// this build's to childrenNext, so the comparison never meets its own results. Children new to the
// container enter through a transition; those missing become ghosts, put back among children_
// until their removal ends.
void ContainerNode::resolve(ResolveContext& rc) {
  rc.enter(*this);
  ViewHost& host = rc.host;
  const std::string& path = path_;
  auto prevIt = host.childrenSeen.find(path);
  bool seenBefore = prevIt != host.childrenSeen.end();
  // The children built here before. Another kind of container in this place
  // is another view: its children, and those still leaving it, go with it
  // (one kept here would take room it never had) and these come in anew.
  static const std::vector<ViewHost::ChildRecord> kNone;
  const bool sameView = seenBefore && prevIt->second.arrangement == arrangement();
  const std::vector<ViewHost::ChildRecord>& before = sameView ? prevIt->second.records : kNone;
  if (seenBefore && !sameView) host.ghosts.erase(path);
  std::vector<ViewHost::ChildRecord> records;
  records.reserve(children_.size());
  for (std::size_t i = 0; i < children_.size(); ++i) {
    std::string key;
    if (auto id = explicitId(children_[i].get())) {
      key = std::move(*id);
    } else {
      key = std::to_string(i);
      // The mark keeps position 2, "#2", apart from an explicit id "2". Children without an id are
      // matched by place: when the first of three goes, "#0" and "#1" are found again and "#2"
      // counts as the one that left.
      key.insert(key.begin(), '#');
    }
    MetaNode* t = transitionOf(children_[i].get());
    // A transition with a timing of its own enters with it, whatever
    // animates the change.
    std::optional<Animation> entering = t && t->transition.insertionAnimation ? t->transition.insertionAnimation : rc.animation;
    // In a container that was not here before, children appear without a transition. After a
    // change of arrangement `before` is empty, so all children count as inserted.
    bool inserted = seenBefore && entering && std::none_of(before.begin(), before.end(), [&](auto& r) { return r.key == key; });
    if (!t && inserted) {
      // Views that come and go in an animated change fade by default.
      auto m = std::make_shared<MetaNode>(children_[i], MetaNode::Kind::transition);
      m->transition = Transition::opacity();
      children_[i] = m;
      t = m.get();
    }
    ResolveContext sub{host, path + "/" + key, 0, rc.animation, rc.pending, rc.disabled};
    sub.centreHeld = centreHeldForChildren(rc.centreHeld);
    children_[i]->resolve(sub);
    if (t) {
      std::string pk = sub.path + "|transition";
      // Set to 0 with no animation first, so that the next call has somewhere to start from. A
      // child that was here already skips this and is only held to 1.
      if (inserted) host.animate(pk, 0, std::nullopt);
      t->progress = host.animate(pk, 1, entering);
      // moving_ keeps a pointer to the progress, which reanimate() writes on frames without a
      // build. The node in children_ keeps it alive.
      if (host.animationRunning(pk)) moving_.push_back({std::move(pk), &t->progress, 1, 0});
    }
    records.push_back({key, children_[i], t});
  }
  // Children that left: kept while their removal transition runs.
  auto& ghosts = host.ghosts[path];
  // A child that came back while its old self was leaving would otherwise be shown twice.
  std::erase_if(ghosts, [&](auto& g) { return std::any_of(records.begin(), records.end(), [&](auto& r) { return r.key == g.key; }); });
  for (std::size_t i = 0; i < before.size(); ++i) {
    auto& old = before[i];
    if (std::any_of(records.begin(), records.end(), [&](auto& r) { return r.key == old.key; })) continue;
    MetaNode* t = old.transition;
    std::optional<Animation> leaving = t && t->transition.removalAnimation ? t->transition.removalAnimation : rc.animation;
    if (!leaving) continue;  // gone at once
    NodePtr node = old.node;
    if (!t) {
      // The old node was built without a transition, so it is wrapped now. The ghost holds the
      // wrapper, which keeps t valid.
      auto m = std::make_shared<MetaNode>(node, MetaNode::Kind::transition);
      m->transition = Transition::opacity();
      node = m;
      t = m.get();
    }
    t->removing = true;
    // The same key as on entering, so one value serves a child's coming and going.
    std::string pk = path + "/" + old.key + "|transition";
    host.animate(pk, 1, std::nullopt);  // in place until now, even without a transition of its own
    host.animate(pk, 0, leaving);
    ghosts.push_back({old.key, i, node, t, pk});
  }
  // removing_ runs parallel to children_: false for the children of this build, then a true put in
  // at the same index as each ghost. The two must grow together.
  removing_.assign(children_.size(), false);
  std::erase_if(ghosts, [&](auto& g) {
    // The target is 0 already, so this reads how far the removal has come, also for ghosts of
    // earlier builds. Those whose animation has ended are dropped before they get back into
    // children_.
    g.transition->progress = host.animate(g.progressKey, 0, std::nullopt);
    return !host.animationRunning(g.progressKey);
  });
  for (auto& g : ghosts) {
    // The index is the place in the old order. If B and C left A, B, C, D, then A, D becomes A, B,
    // D and then A, B, C, D. Where fewer children remain, the index is held to the end of the
    // list.
    std::size_t at = std::min(g.index, children_.size());
    children_.insert(children_.begin() + long(at), g.node);
    removing_.insert(removing_.begin() + long(at), true);
    // Fading out on the frames where nothing is built.
    moving_.push_back({g.progressKey, &g.transition->progress, 0, 0});
  }
  // The lookup above made an entry even when nothing is leaving. `ghosts` refers into that entry
  // and must not be used past this line.
  if (ghosts.empty()) host.ghosts.erase(path);
  // Ghosts are not recorded, so the next build does not take them for children that have just
  // left.
  host.childrenNext[path] = {arrangement(), std::move(records)};
}
// A view leaving stays as it was last built; only its transition moves
// (one of this container's own moving values).
void ContainerNode::reanimate(ViewHost& host) {
  // Each target is the one set at the build, so this only fetches the value for the present frame.
  for (Moving& m : moving_) *m.value = host.animate(m.key, m.target, std::nullopt, m.tolerance);
  for (std::size_t i = 0; i < children_.size(); ++i)
    if (i >= removing_.size() || !removing_[i]) children_[i]->reanimate(host);
}
void ContainerNode::draw(Painter& p, DrawContext& dc) {
  if (culled(dc)) return;
  for (auto& c : children_) c->draw(p, dc);
}
bool ContainerNode::hit(Point p, HitContext& h) {
  // From last to first, since the child drawn last lies on top. Children on their way out are
  // passed over and take no input, though they are still drawn.
  for (std::size_t i = children_.size(); i-- > 0;) {
    if (removing_.size() > i && removing_[i]) continue;
    if (children_[i]->hit(p, h)) {
      h.chain.push_back(this);
      return true;
    }
  }
  return false;
}
void ContainerNode::forEachChild(const std::function<void(Node&)>& fn) {
  for (auto& c : children_) fn(*c);
}
std::optional<double> ContainerNode::firstBaseline(RenderCache& cache) {
  for (std::size_t i = 0; i < children_.size(); ++i) {
    if (removing_.size() > i && removing_[i]) continue;
    if (auto b = children_[i]->firstBaseline(cache)) return b;
  }
  return std::nullopt;
}

StackNode::StackNode(Axis axis, std::vector<NodePtr> children, double spacing, int alignment)
    : ContainerNode(std::move(children)), axis_(axis), spacing_(spacing), alignment_(alignment) {
  // Goes down through the wrappers, so a spacer inside modifiers also stretches along this stack
  // only.
  for (auto& c : children_)
    for (Node* n = c.get(); n; n = n->wrapped())
      if (auto* s = dynamic_cast<SpacerNode*>(n))
        s->axis = axis == Axis::horizontal ? SpacerNode::Axis::horizontal : SpacerNode::Axis::vertical;
}

// Gives each child's length along the axis, in child order. The result is the member sizes_,
// overwritten by the next call on this stack, so callers must finish with it first. `total` may be
// null when only the lengths matter.
const std::vector<double>& StackNode::mainSizes(const Proposal& p, RenderCache& cache, Size* total) {
  bool h = axis_ == Axis::horizontal;
  std::optional<double> mainP = h ? p.width : p.height, crossP = h ? p.height : p.width;
  auto offer = [&](std::optional<double> main) { return h ? Proposal{main, crossP} : Proposal{crossP, main}; };
  auto mainOf = [&](Size s) { return h ? s.width : s.height; };
  auto crossOf = [&](Size s) { return h ? s.height : s.width; };
  std::size_t n = children_.size();
  std::vector<double>& sizes = sizes_;
  sizes.assign(n, 0);
  double cross = 0;
  double spacing = n > 1 ? spacing_ * double(n - 1) : 0;
  // With no length offered there is nothing to share out: each child takes its own ideal length.
  if (!mainP) {
    for (std::size_t i = 0; i < n; ++i) {
      Size s = children_[i]->fit(offer(std::nullopt), cache);
      sizes[i] = mainOf(s);
      cross = std::max(cross, crossOf(s));
    }
  } else {
    // The least flexible children are sized first; higher priorities before
    // lower ones, which keep at least their minimum.
    std::vector<double>&minimum = minimum_, &flexibility = flexibility_, &priority = priority_;
    minimum.resize(n);
    flexibility.resize(n);
    priority.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      // An offer of zero shows the least a child takes and an unbounded one the most. The
      // difference is its flexibility.
      minimum[i] = mainOf(children_[i]->fit(offer(0.0), cache));
      flexibility[i] = mainOf(children_[i]->fit(offer(kUnbounded), cache)) - minimum[i];
      priority[i] = children_[i]->layoutPriority();
    }
    std::vector<std::size_t>& order = order_;
    order.resize(n);
    std::iota(order.begin(), order.end(), 0);
    stableSort(order, [&](std::size_t a, std::size_t b) {
      if (priority[a] != priority[b]) return priority[a] > priority[b];
      return flexibility[a] < flexibility[b];
    });
    double remaining = *mainP - spacing;
    std::size_t i = 0;
    while (i < n) {
      std::size_t j = i;
      while (j < n && priority[order[j]] == priority[order[i]]) ++j;
      double reserved = 0;
      // With 100 to share and a child of lower priority that needs at least 30, the higher group
      // shares 70. What that group leaves unused stays in `remaining` for the groups after it.
      for (std::size_t k = j; k < n; ++k) reserved += minimum[order[k]];
      double groupRemaining = remaining - reserved;
      for (std::size_t k = i; k < j; ++k) {
        std::size_t c = order[k];
        // What a stiff child leaves is shared by those after it. Width 100 with spacing 10 and
        // three children leaves 80: a child fixed at 20 is offered 26.7 and takes 20, then the two
        // flexible ones get 30 each. When the space has run out the offer is 0, not a negative
        // length.
        double share = std::max(0.0, groupRemaining / double(j - k));
        Size s = children_[c]->fit(offer(share), cache);
        sizes[c] = mainOf(s);
        cross = std::max(cross, crossOf(s));
        groupRemaining -= sizes[c];
        remaining -= sizes[c];
      }
      i = j;
    }
  }
  double sum = std::accumulate(sizes.begin(), sizes.end(), 0.0) + spacing;
  if (total) *total = h ? Size{sum, cross} : Size{cross, sum};
  return sizes;
}

// Fills `below` with each child's distance from its top to its baseline and returns the height
// that holds all of them once lined up. Ascent 20 with descent 5 beside 12 with 10 needs 30, more
// than either child's own height.
double StackNode::baselines(const std::vector<double>& widths, std::optional<double> height, RenderCache& cache,
                            std::vector<double>& below, std::vector<Size>& sizes) {
  double ascent = 0, descent = 0;
  below.resize(children_.size());
  sizes.resize(children_.size());
  for (std::size_t i = 0; i < children_.size(); ++i) {
    Size s = children_[i]->fit({widths[i], height}, cache);
    // A baseline can be read only from a placed child, so each is placed at the origin for the
    // time being. The caller's place() has to put them in their real frames afterwards.
    children_[i]->place({0, 0, widths[i], s.height}, cache);
    // A child without a baseline stands on the line with its bottom edge.
    double b = children_[i]->firstBaseline(cache).value_or(s.height);
    below[i] = b;
    sizes[i] = s;
    ascent = std::max(ascent, b);
    descent = std::max(descent, s.height - b);
  }
  return ascent + descent;
}

Size StackNode::sizeThatFits(const Proposal& p, RenderCache& cache) {
  Size total;
  const std::vector<double>& sizes = mainSizes(p, cache, &total);
  // Alignment 3 lines up first baselines and has a meaning only in a horizontal stack.
  if (axis_ == Axis::horizontal && alignment_ == 3) total.height = baselines(sizes, p.height, cache, below_, childSizes_);
  return total;
}

// Along the axis a child's size moves its followers (and, the stack's
// length changing, everything); across it a centred child keeps the
// stack's centre.
CentreHeld StackNode::centreHeldForChildren(CentreHeld held) const {
  if (alignment_ != 1) return {};
  return axis_ == Axis::horizontal ? CentreHeld{false, held.y} : CentreHeld{held.x, false};
}

void StackNode::place(Rect frame, RenderCache& cache) {
  frame_ = frame;
  bool h = axis_ == Axis::horizontal;
  // Worked out again for the final frame, since sizes_ may still hold the answer to some other
  // proposal.
  const std::vector<double>& sizes = mainSizes(Proposal::of(frame.size()), cache, nullptr);
  double pos = h ? frame.x : frame.y;
  if (h && alignment_ == 3) {
    std::vector<double>& below = below_;
    std::vector<Size>& childSizes = childSizes_;
    double height = baselines(sizes, frame.height, cache, below, childSizes);
    double ascent = 0;
    for (std::size_t i = 0; i < children_.size(); ++i) ascent = std::max(ascent, below[i]);
    double top = frame.y + (frame.height - height) / 2;
    for (std::size_t i = 0; i < children_.size(); ++i) {
      // The line lies at top + ascent. With baselines at 20 and 12, the second child starts 8
      // points lower than the first.
      children_[i]->place({pos, top + ascent - below[i], sizes[i], childSizes[i].height}, cache);
      pos += sizes[i] + spacing_;
    }
    return;
  }
  for (std::size_t i = 0; i < children_.size(); ++i) {
    Proposal offer = h ? Proposal{sizes[i], frame.height} : Proposal{frame.width, sizes[i]};
    Size s = children_[i]->fit(offer, cache);
    Rect r;
    if (h) {
      // Along the axis the child gets the length shared out to it; across it keeps its own size
      // and is aligned.
      r = {pos, frame.y + alignOffset(alignment_, frame.height, s.height), sizes[i], s.height};
    } else {
      r = {frame.x + alignOffset(alignment_, frame.width, s.width), pos, s.width, sizes[i]};
    }
    children_[i]->place(r, cache);
    pos += sizes[i] + spacing_;
  }
}

Size ZStackNode::sizeThatFits(const Proposal& p, RenderCache& cache) {
  Size out;
  for (auto& c : children_) {
    Size s = c->fit(p, cache);
    out.width = std::max(out.width, s.width);
    out.height = std::max(out.height, s.height);
  }
  return out;
}
CentreHeld ZStackNode::centreHeldForChildren(CentreHeld held) const {
  return {held.x && alignment_.h == HAlign::center, held.y && alignment_.v == VAlign::center};
}
void ZStackNode::place(Rect frame, RenderCache& cache) {
  frame_ = frame;
  for (auto& c : children_) c->place(aligned(frame, c->fit(Proposal::of(frame.size()), cache), alignment_), cache);
  // A layout may follow a build that changed the children, so byZ() has to sort anew.
  ordered_ = false;
}
const std::vector<std::size_t>& ZStackNode::byZ() {
  // The children and their z-indices change only with a build, which lays
  // the tree out again: a frame that only repaints asks no child again.
  if (ordered_ && order_.size() == children_.size()) return order_;
  ordered_ = true;
  order_.resize(children_.size());
  std::iota(order_.begin(), order_.end(), 0);
  z_.resize(children_.size());
  bool layered = false;
  // The test of the child stands before `|| layered` on purpose: the other way round, the first
  // nonzero index would stop the rest from being read into z_.
  for (std::size_t i = 0; i < children_.size(); ++i) layered = (z_[i] = children_[i]->zIndex()) != 0 || layered;
  // Children of equal index keep their order in the list, and with all indices at 0 no sort is
  // needed.
  if (layered) stableSort(order_, [&](std::size_t a, std::size_t b) { return z_[a] < z_[b]; });
  return order_;
}
void ZStackNode::draw(Painter& p, DrawContext& dc) {
  if (culled(dc)) return;
  for (auto i : byZ()) children_[i]->draw(p, dc);
}
bool ZStackNode::hit(Point p, HitContext& h) {
  const auto& order = byZ();
  // The reverse of the drawing order, so the topmost child is asked first.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    if (removing_.size() > *it && removing_[*it]) continue;
    if (children_[*it]->hit(p, h)) {
      h.chain.push_back(this);
      return true;
    }
  }
  return false;
}

std::vector<double> GridNode::columnWidths(std::optional<double> width) {
  std::vector<double> widths(columns_.size(), 0);
  double fixed = 0;
  int flexible = 0;
  for (auto& c : columns_) c.kind == GridItem::Kind::fixed ? (void)(fixed += c.size) : (void)++flexible;
  double spacing = columns_.size() > 1 ? hSpacing_ * double(columns_.size() - 1) : 0;
  // Width 320 with one fixed column of 100, two flexible ones and spacing 10 leaves (320 - 100 -
  // 20) / 2 = 100 for each. With no width offered the share is 0 and flexible columns fall back to
  // their least size.
  double share = width && flexible ? (*width - fixed - spacing) / flexible : 0;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const GridItem& c = columns_[i];
    // std::clamp needs its upper bound not to be below its lower one, hence the inner max. What a
    // column gives up at its maximum is not handed to the others.
    widths[i] = c.kind == GridItem::Kind::fixed ? c.size : std::clamp(share, c.size, std::max(c.size, c.maximum));
  }
  return widths;
}
Size GridNode::sizeThatFits(const Proposal& p, RenderCache& cache) {
  if (columns_.empty()) return {};
  auto widths = columnWidths(p.width);
  std::size_t cols = columns_.size();
  double height = 0;
  // Rounds up, so that a last row not full still counts: 7 children in 3 columns make 3 rows.
  std::size_t rows = (children_.size() + cols - 1) / cols;
  for (std::size_t r = 0; r < rows; ++r) {
    double rowH = 0;
    for (std::size_t c = 0; c < cols && r * cols + c < children_.size(); ++c)
      rowH = std::max(rowH, children_[r * cols + c]->fit({widths[c], std::nullopt}, cache).height);
    height += rowH + (r + 1 < rows ? vSpacing_ : 0);
  }
  double width = std::accumulate(widths.begin(), widths.end(), 0.0) + (cols > 1 ? hSpacing_ * double(cols - 1) : 0);
  return {width, height};
}
void GridNode::place(Rect frame, RenderCache& cache) {
  frame_ = frame;
  if (columns_.empty()) return;
  auto widths = columnWidths(frame.width);
  std::size_t cols = columns_.size();
  double used = std::accumulate(widths.begin(), widths.end(), 0.0) + (cols > 1 ? hSpacing_ * double(cols - 1) : 0);
  double y = frame.y;
  for (std::size_t start = 0; start < children_.size(); start += cols) {
    double rowH = 0;
    for (std::size_t c = 0; c < cols && start + c < children_.size(); ++c)
      rowH = std::max(rowH, children_[start + c]->fit({widths[c], std::nullopt}, cache).height);
    // Columns held at their maximum may leave part of the frame free; the grid is then centred
    // across it. Rows start at the top and keep their own heights, whatever the frame's height.
    double x = frame.x + (frame.width - used) / 2;
    for (std::size_t c = 0; c < cols && start + c < children_.size(); ++c) {
      // Asked a second time with the row's height, known only now, so a child that can stretch may
      // fill its row.
      Size s = children_[start + c]->fit({widths[c], rowH}, cache);
      children_[start + c]->place(aligned({x, y, widths[c], rowH}, s, {}), cache);
      x += widths[c] + hSpacing_;
    }
    y += rowH + vSpacing_;
  }
}

}  // namespace brim::ui
