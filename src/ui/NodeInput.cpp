// The input wrapper: hit testing and what each kind registers at resolve.
#include "ui/Node.h"

#include "ui/NodeShared.h"
#include "ui/ViewHost.h"

namespace brim::ui {

using namespace nodes;

bool InputNode::hit(Point p, HitContext& h) {
  switch (kind) {
    case Kind::hitTesting:
      if (!flag) return false;
      break;
    case Kind::contentShape:
      if (!shape.path(frame_).contains(p)) return false;
      // Called before this node is added, to keep the chain deepest first; its result is ignored.
      child_->hit(p, h);  // the whole shape counts, content or not
      h.chain.push_back(this);
      return true;
    default:
      break;
  }
  return WrapperNode::hit(p, h);
}
void InputNode::resolve(ResolveContext& rc) {
  rc.enter(*this);
  rc.host.registerInput(this);
  // Set before the child resolves, so that buttons below read it for their enabled state.
  if (kind == Kind::disabled && flag) rc.disabled = true;
  if (kind == Kind::button && label) {
    ButtonState state;
    state.enabled = !rc.disabled;
    std::any& pressed = rc.host.stateSlot(path_, "pressed");
    std::any& hovered = rc.host.stateSlot(path_, "hovered");
    // A slot that holds no bool yet gives a null pointer, and the state keeps its default. The
    // label is built again from this state at each resolve, replacing the child.
    if (auto* b = std::any_cast<bool>(&pressed)) state.pressed = *b;
    if (auto* b = std::any_cast<bool>(&hovered)) state.hovered = *b;
    child_ = label(state).node();
  }
  child_->resolve(rc);
}

}  // namespace brim::ui
