#pragma once
// Application icons from the installed desktop entries: the first desktop id
// that the identifier table lists for an identifier and that is installed.
#include "platform/AppIconSource.h"
#include "platform/AppIdentifiers.h"

namespace brim {

class DesktopAppIcons final : public AppIconSource {
 public:
  explicit DesktopAppIcons(const AppIdentifiers& identifiers) : identifiers_(identifiers) {}
  std::optional<std::string> iconFor(const std::string& identifier) override;

 private:
  const AppIdentifiers& identifiers_;
};

}  // namespace brim
