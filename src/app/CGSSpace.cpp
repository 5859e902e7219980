/*
 * Keeps one window-server space in step with a set of windows. Construction creates and shows it,
 * setWindows compares the stored set with the new one and sends the server the differences, and
 * destruction hides it before destroying it.
 */
#include "app/CGSSpace.h"

#include "base/MainQueue.h"

#include <utility>
#include <vector>

namespace brim {
namespace {

// Window numbers of the windows in a but not in b.
std::vector<WindowServer::WindowNumber> numbersOfMissing(const CGSSpace::WindowSet& a, const CGSSpace::WindowSet& b) {
  std::vector<WindowServer::WindowNumber> n;
  // An entry found on one side only is dereferenced, so the sets must not hold null pointers.
  for (const auto& w : a)
    if (!b.contains(w)) n.push_back(w->windowNumber());
  return n;
}

}  // namespace

CGSSpace::CGSSpace(WindowServer& server, int level)
    : server_(server), identifier_(server.spaceCreate(server.defaultConnection(), 1)) {
  BRIM_ASSERT_MAIN();
  server_.spaceSetAbsoluteLevel(server_.defaultConnection(), identifier_, level);
  server_.showSpaces(server_.defaultConnection(), {identifier_});
}

CGSSpace::~CGSSpace() {
  BRIM_ASSERT_MAIN();
  server_.hideSpaces(server_.defaultConnection(), {identifier_});
  server_.spaceDestroy(server_.defaultConnection(), identifier_);
}

void CGSSpace::setWindows(WindowSet windows) {
  BRIM_ASSERT_MAIN();
  // The old set is kept so that both differences can be taken: going from {A, B} to {B, C} removes
  // A, adds C and leaves B alone.
  WindowSet previous = std::exchange(windows_, std::move(windows));
  server_.removeWindowsFromSpaces(server_.defaultConnection(), numbersOfMissing(previous, windows_), {identifier_});
  server_.addWindowsToSpaces(server_.defaultConnection(), numbersOfMissing(windows_, previous), {identifier_});
}

}  // namespace brim
