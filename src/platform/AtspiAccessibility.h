#pragma once
// Accessibility over AT-SPI: the accessibility bus (found through org.a11y.Bus
// on the session bus) spoken to directly with GDBus, whose synchronous calls
// may be made from a background thread. Applications come from the
// registry's root, named by their process's name; our own process is not
// among them. The registry tells when applications join or leave
// (ChildrenChanged on its root), so its list is asked again only then.
#include "base/GlibHandles.h"
#include "platform/Accessibility.h"

#include <sys/types.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

typedef struct _GDBusConnection GDBusConnection;

namespace brim {

class AtspiAccessibility final : public Accessibility {
 public:
  static constexpr int kCallTimeoutMs = 1000;
  static constexpr std::size_t kTextTail = 2400;  // code points read from the end of a text

  AtspiAccessibility();
  ~AtspiAccessibility() override;

  bool trusted() override;
  std::vector<AXApp> runningApplications() override;
  std::shared_ptr<AXNode> mainWindow(const AXApp& app) override;

 private:
  // A reference of its own, so a caller on another thread keeps a
  // connection that a later call replaces.
  GObjectPtr<GDBusConnection> connection();
  struct Known {
    pid_t pid = 0;
    std::string identifier, name;
  };
  std::mutex m_;
  GObjectPtr<GDBusConnection> bus_;
  std::map<std::string, Known> known_;  // by connection name, on bus_
  struct Registry;
  std::shared_ptr<Registry> registry_;  // the registry's list, as last asked and told since
};

}  // namespace brim
