#pragma once
// Reading the laid-out tree: the text and the accessibility label under a
// node, and the texts cut in their frames.
#include "ui/Node.h"
#include "ui/RenderCache.h"

#include <pango/pango.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brim::test {

inline const ui::TextNode* firstText(ui::Node* n) {
  if (!n) return nullptr;
  if (auto* t = dynamic_cast<ui::TextNode*>(n)) return t;
  const ui::TextNode* found = nullptr;
  n->forEachChild([&](ui::Node& c) {
    if (!found) found = firstText(&c);
  });
  return found;
}

inline std::optional<std::string> textOf(ui::Node* n) {
  auto* t = firstText(n);
  if (!t) return std::nullopt;
  return t->text();
}

// Every text under a node, in tree order, joined by "|".
inline std::string allTexts(ui::Node* n) {
  std::string out;
  std::function<void(ui::Node&)> walk = [&](ui::Node& c) {
    if (auto* t = dynamic_cast<ui::TextNode*>(&c)) out += (out.empty() ? "" : "|") + t->text();
    c.forEachChild(walk);
  };
  if (n) walk(*n);
  return out;
}

// The texts under a node that do not show whole in the frame the layout gave
// them, laid out as drawing lays them out: a line that ends in the ellipsis
// (after any shrinking its style allows), or wrapped lines taller than the
// frame. Each as "text (width × height)".
inline std::vector<std::string> cutTexts(ui::Node* n, ui::RenderCache& cache) {
  std::vector<std::string> out;
  std::function<void(ui::Node&)> walk = [&](ui::Node& c) {
    if (auto* t = dynamic_cast<ui::TextNode*>(&c); t && !t->text().empty()) {
      const Rect f = t->frame();
      PangoLayout* layout = cache.layout(t->text(), t->style(), f.width + 0.01);
      PangoRectangle logical;
      pango_layout_get_extents(layout, nullptr, &logical);
      if (pango_layout_is_ellipsized(layout) || double(logical.height) / PANGO_SCALE > f.height + 0.5)
        out.push_back(t->text() + " (" + std::to_string(f.width) + " × " + std::to_string(f.height) + ")");
    }
    c.forEachChild(walk);
  };
  if (n) walk(*n);
  return out;
}

// What draws under a node: the frames of its leaves that have an area
// (spacers and empty views left out), with their tags' nearest one.
struct DrawnLeaf {
  Rect frame;
  std::string what;  // the text, else the nearest tag above
};
inline std::vector<DrawnLeaf> drawnLeaves(ui::Node* n) {
  std::vector<DrawnLeaf> out;
  std::function<void(ui::Node&, const std::string&)> walk = [&](ui::Node& c, const std::string& tag) {
    const std::string here = c.tag().empty() ? tag : c.tag();
    int children = 0;
    c.forEachChild([&](ui::Node& k) {
      ++children;
      walk(k, here);
    });
    if (children || dynamic_cast<ui::SpacerNode*>(&c) || dynamic_cast<ui::EmptyNode*>(&c)) return;
    if (!(c.frame().width > 0 && c.frame().height > 0)) return;
    auto* t = dynamic_cast<ui::TextNode*>(&c);
    out.push_back({c.frame(), t ? t->text() : here});
  };
  if (n) walk(*n, n->tag());
  return out;
}

}  // namespace brim::test
