#pragma once
// Workspace on a Linux desktop: the active X window's application, GIO
// for opening URLs and applications, libcanberra's player for sounds.
#include "platform/AppIdentifiers.h"
#include "platform/Workspace.h"

namespace brim {

class LinuxWorkspace final : public Workspace {
 public:
  explicit LinuxWorkspace(const AppIdentifiers& identifiers) : identifiers_(identifiers) {}
  std::optional<std::string> frontmostIdentifier() const override;
  void openURL(const std::string& url) override;
  bool handlesScheme(const std::string& scheme) const override;
  std::optional<std::string> schemeHandlerName(const std::string& scheme) const override;
  bool openApplication(const std::string& identifier) override;
  void playSound(const std::string& name) override;

 private:
  const AppIdentifiers& identifiers_;
};

}  // namespace brim
