#pragma once
// Private spaces of the window server: a layer of their own, at an absolute
// level, that windows can be moved into. Only CGSSpace uses this, and nothing
// in the program uses CGSSpace.
//
// Main thread only.
#include <cstdint>
#include <string>
#include <vector>

namespace brim {

class WindowServer {
 public:
  using Connection = std::int32_t;
  using SpaceID = std::uint64_t;
  using WindowNumber = std::int64_t;

  virtual ~WindowServer() = default;
  // The process's default connection to the window server.
  virtual Connection defaultConnection() = 0;
  // Creates a space; flag selects the kind of space. Returns its identifier.
  virtual SpaceID spaceCreate(Connection c, int flag) = 0;
  virtual void spaceSetAbsoluteLevel(Connection c, SpaceID space, int level) = 0;
  virtual void showSpaces(Connection c, const std::vector<SpaceID>& spaces) = 0;
  virtual void hideSpaces(Connection c, const std::vector<SpaceID>& spaces) = 0;
  virtual void addWindowsToSpaces(Connection c, const std::vector<WindowNumber>& windows,
                                  const std::vector<SpaceID>& spaces) = 0;
  virtual void removeWindowsFromSpaces(Connection c, const std::vector<WindowNumber>& windows,
                                       const std::vector<SpaceID>& spaces) = 0;
  virtual void spaceDestroy(Connection c, SpaceID space) = 0;
};

// A window as the window server knows it.
class ServerWindow {
 public:
  virtual ~ServerWindow() = default;
  virtual WindowServer::WindowNumber windowNumber() const = 0;
};

// Test double: a log of the calls, one line each, and the identifier that
// the next created space gets.
class FakeWindowServer final : public WindowServer {
 public:
  std::vector<std::string> calls;
  Connection connection = 7;
  SpaceID nextSpace = 42;
  int connectionsAsked = 0;

  Connection defaultConnection() override {
    ++connectionsAsked;
    return connection;
  }
  SpaceID spaceCreate(Connection c, int flag) override {
    log("create", c, "flag " + std::to_string(flag));
    return nextSpace;
  }
  void spaceSetAbsoluteLevel(Connection c, SpaceID s, int level) override {
    log("level", c, std::to_string(s) + " " + std::to_string(level));
  }
  void showSpaces(Connection c, const std::vector<SpaceID>& s) override { log("show", c, list(s)); }
  void hideSpaces(Connection c, const std::vector<SpaceID>& s) override { log("hide", c, list(s)); }
  void addWindowsToSpaces(Connection c, const std::vector<WindowNumber>& w, const std::vector<SpaceID>& s) override {
    log("add", c, list(w) + " to " + list(s));
  }
  void removeWindowsFromSpaces(Connection c, const std::vector<WindowNumber>& w,
                               const std::vector<SpaceID>& s) override {
    log("remove", c, list(w) + " from " + list(s));
  }
  void spaceDestroy(Connection c, SpaceID s) override { log("destroy", c, std::to_string(s)); }

 private:
  template <class T>
  static std::string list(const std::vector<T>& v) {
    std::string s = "[";
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) s += ',';
      s += std::to_string(v[i]);
    }
    return s + "]";
  }
  void log(const char* what, Connection c, const std::string& rest) {
    calls.push_back(std::string(what) + (c == connection ? " " : " (foreign connection) ") + rest);
  }
};

}  // namespace brim
