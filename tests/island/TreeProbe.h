#pragma once
// Reading the laid-out tree: the text and the accessibility label under a
// node.
#include "ui/Node.h"

#include <optional>
#include <string>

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

}  // namespace brim::test
