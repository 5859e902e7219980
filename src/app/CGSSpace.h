#pragma once
// One private window-server space, created at an absolute level and shown for
// the object's lifetime; the windows assigned to it are moved in and out.
// Releasing it hides and destroys the space (its windows are not taken out
// first). Nothing in the program uses it: the island panel is kept above
// other windows by the panel itself.
//
// Main thread only.
#include "platform/WindowServer.h"

#include <memory>
#include <set>

namespace brim {

class CGSSpace {
 public:
  using WindowSet = std::set<std::shared_ptr<ServerWindow>>;  // by identity

  explicit CGSSpace(WindowServer& server, int level = 0);
  ~CGSSpace();
  CGSSpace(const CGSSpace&) = delete;
  CGSSpace& operator=(const CGSSpace&) = delete;

  WindowServer::SpaceID identifier() const { return identifier_; }
  const WindowSet& windows() const { return windows_; }
  // Takes out the windows that left the set, then puts in those that joined;
  // both calls are made every time, with empty lists when nothing changed.
  void setWindows(WindowSet windows);

 private:
  WindowServer& server_;  // outlives the space
  WindowSet windows_;
  const WindowServer::SpaceID identifier_;
};

}  // namespace brim
