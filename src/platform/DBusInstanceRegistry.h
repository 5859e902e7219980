#pragma once
// InstanceRegistry on the session bus: the well-known name is the bundle
// identifier, queued so that every running copy is listed by the bus.
#include "platform/InstanceRegistry.h"

#include <memory>

namespace brim {

class DBusInstanceRegistry final : public InstanceRegistry {
 public:
  DBusInstanceRegistry();
  ~DBusInstanceRegistry() override;
  bool registerSelf(const std::string& identifier, const std::string& bundlePath) override;
  std::vector<Copy> others() override;
  void requestQuit(const std::string& id) override;
  bool isRunning(const std::string& id) override;
  void forceTerminate(const std::string& id) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace brim
