#pragma once
// The test host: a view host on the installed main queue's clock (a
// ManualQueue in tests), synthetic pointer events and queries of the
// laid-out tree by tag.
#include "ui/OffscreenHost.h"

#include <string>

namespace brim::ui {

class TestHost {
 public:
  explicit TestHost(ViewHost::Root root, Size size = {400, 300}, double scale = 1);

  // Rebuilds and lays out as a frame would.
  void update() { offscreen_.host().update(); }
  const Bitmap& render() { return offscreen_.render(); }
  // Device pixels drawn again by the last render (only the damage is).
  double lastRepaintedArea() const { return offscreen_.lastRepaintedArea(); }
  ViewHost& host() { return offscreen_.host(); }

  // The first node tagged `tag` (after update), or null.
  Node* find(const std::string& tag);
  Rect frame(const std::string& tag);
  int count(const std::string& tag);
  // The first accessibility label in the tagged view, or none.
  std::optional<std::string> accessibilityLabel(const std::string& tag);

  void move(Point p);
  void tap(Point p);
  void tap(const std::string& tag);  // at the middle of its frame
  void drag(Point from, Point to, int steps = 4);
  void scroll(Point p, double dy);
  void scroll(Point p, double dx, double dy);
  // The menu a secondary click at p offers (empty when none).
  std::vector<MenuItem> contextMenu(Point p);

 private:
  OffscreenHost offscreen_;
};

}  // namespace brim::ui
