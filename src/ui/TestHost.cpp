/*
 * Drives a view host the way a user would and reads back the laid-out tree. Pointer helpers update
 * before sending events, so they hit the current layout, and most update again afterwards so that
 * queries see the result. The tag queries themselves do not update.
 */
#include "ui/TestHost.h"

#include <cmath>

namespace brim::ui {

TestHost::TestHost(ViewHost::Root root, Size size, double scale) : offscreen_(std::move(root), size, scale) { update(); }

Node* TestHost::find(const std::string& tag) {
  auto nodes = host().findByTag(tag);
  return nodes.empty() ? nullptr : nodes.front();
}

Rect TestHost::frame(const std::string& tag) {
  Node* n = find(tag);
  // NaN equals nothing, itself included, so comparing a missing node's coordinates with expected
  // numbers fails.
  return n ? n->frame() : Rect{NAN, NAN, NAN, NAN};
}

int TestHost::count(const std::string& tag) { return int(host().findByTag(tag).size()); }

std::optional<std::string> TestHost::accessibilityLabel(const std::string& tag) {
  std::optional<std::string> found;
  // Visits a node before its children and stops looking once a label is found, so the outermost
  // label wins.
  std::function<void(Node&)> walk = [&](Node& n) {
    if (found) return;
    if (auto* m = dynamic_cast<MetaNode*>(&n); m && m->kind == MetaNode::Kind::accessibility) found = m->text;
    n.forEachChild(walk);
  };
  if (Node* n = find(tag)) walk(*n);
  return found;
}

void TestHost::move(Point p) {
  update();
  host().pointerMoved(p);
  update();
}

void TestHost::tap(Point p) {
  update();
  host().pointerMoved(p);
  host().pointerPressed(p);
  // Builds the pressed state before the release, as a frame in between would.
  update();
  host().pointerReleased(p);
  update();
}

void TestHost::tap(const std::string& tag) {
  update();
  Rect r = frame(tag);
  tap(Point{r.midX(), r.midY()});
}

void TestHost::drag(Point from, Point to, int steps) {
  update();
  host().pointerMoved(from);
  host().pointerPressed(from);
  // With 4 steps from x = 0 to 100 the pointer moves to 25, 50, 75 and 100.
  for (int i = 1; i <= steps; ++i) {
    double f = double(i) / steps;
    host().pointerMoved({from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f});
  }
  host().pointerReleased(to);
  update();
}

std::vector<MenuItem> TestHost::contextMenu(Point p) {
  update();
  std::vector<MenuItem> shown;
  // The handler is swapped just for this click, so only a menu offered during the call is caught.
  auto previous = std::move(host().onContextMenu);
  host().onContextMenu = [&](const std::vector<MenuItem>& items, Point) { shown = items; };
  host().secondaryClicked(p);
  host().onContextMenu = std::move(previous);
  return shown;
}

void TestHost::scroll(Point p, double dy) { scroll(p, 0, dy); }

void TestHost::scroll(Point p, double dx, double dy) {
  update();
  host().scrolled(p, dx, dy);
  update();
}

}  // namespace brim::ui
