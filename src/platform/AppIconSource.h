#pragma once
// The icon of an installed application standing for an application
// identifier. Main thread only.
#include <map>
#include <optional>
#include <string>

namespace brim {

class AppIconSource {
 public:
  virtual ~AppIconSource() = default;
  // The icon (a theme icon name or a file path), none when no such
  // application is installed.
  virtual std::optional<std::string> iconFor(const std::string& identifier) = 0;
};

class FakeAppIconSource final : public AppIconSource {
 public:
  std::map<std::string, std::string> installed;
  int asked = 0;
  std::optional<std::string> iconFor(const std::string& identifier) override {
    ++asked;
    auto it = installed.find(identifier);
    if (it == installed.end()) return std::nullopt;
    return it->second;
  }
};

}  // namespace brim
