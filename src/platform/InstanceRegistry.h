#pragma once
// The running copies of the program for this user, as seen on the session
// bus: each copy registers under the bundle identifier, exposes its bundle
// path and accepts a quit request. Main thread only.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brim {

class InstanceRegistry {
 public:
  struct Copy {
    std::string id;  // unique connection name
    std::optional<std::string> bundlePath;
  };

  virtual ~InstanceRegistry() = default;
  // Registers this copy; returns whether it holds the name (the first copy
  // of a tie), false when queued behind another or when the bus is missing.
  virtual bool registerSelf(const std::string& identifier, const std::string& bundlePath) = 0;
  // The other registered copies, in registration order.
  virtual std::vector<Copy> others() = 0;
  virtual void requestQuit(const std::string& id) = 0;
  virtual bool isRunning(const std::string& id) = 0;
  virtual void forceTerminate(const std::string& id) = 0;

  // Another copy asked this one to quit.
  std::function<void()> onQuitRequested;
};

// Test double.
class FakeInstanceRegistry final : public InstanceRegistry {
 public:
  bool primary = true;
  std::vector<Copy> copies;
  std::vector<std::string> quitRequests, terminated;
  std::vector<std::string> running;  // ids still running

  bool registerSelf(const std::string&, const std::string&) override { return primary; }
  std::vector<Copy> others() override { return copies; }
  void requestQuit(const std::string& id) override { quitRequests.push_back(id); }
  bool isRunning(const std::string& id) override {
    for (auto& r : running)
      if (r == id) return true;
    return false;
  }
  void forceTerminate(const std::string& id) override {
    terminated.push_back(id);
    std::erase(running, id);
  }
};

}  // namespace brim
