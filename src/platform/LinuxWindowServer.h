#pragma once
// X11 has no private window-server spaces: a space here is an identifier
// with nothing behind it, and moving windows into it changes nothing.
#include "platform/WindowServer.h"

namespace brim {

class LinuxWindowServer final : public WindowServer {
 public:
  Connection defaultConnection() override { return 0; }
  SpaceID spaceCreate(Connection, int) override { return ++lastSpace_; }
  void spaceSetAbsoluteLevel(Connection, SpaceID, int) override {}
  void showSpaces(Connection, const std::vector<SpaceID>&) override {}
  void hideSpaces(Connection, const std::vector<SpaceID>&) override {}
  void addWindowsToSpaces(Connection, const std::vector<WindowNumber>&, const std::vector<SpaceID>&) override {}
  void removeWindowsFromSpaces(Connection, const std::vector<WindowNumber>&, const std::vector<SpaceID>&) override {}
  void spaceDestroy(Connection, SpaceID) override {}

 private:
  SpaceID lastSpace_ = 0;
};

}  // namespace brim
