#pragma once
// The desktop around us: the frontmost application, opening URLs and
// applications, system sounds. Main thread only.
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brim {

class Workspace {
 public:
  virtual ~Workspace() = default;
  // The application identifier of the focused application (mapped through
  // AppIdentifiers), none when unknown.
  virtual std::optional<std::string> frontmostIdentifier() const = 0;
  virtual void openURL(const std::string& url) = 0;
  // Whether some installed application opens URLs of this scheme ("music").
  virtual bool handlesScheme(const std::string& scheme) const = 0;
  // The name of the application that opens URLs of this scheme ("Firefox"
  // for "https"); none when no application does.
  virtual std::optional<std::string> schemeHandlerName(const std::string& scheme) const = 0;
  // Opens the installed application standing for the identifier, or the
  // application with that desktop id when the identifier stands for none;
  // false when none is installed.
  virtual bool openApplication(const std::string& identifier) = 0;
  // Plays a named system sound ("Ping"); silently nothing when unavailable.
  virtual void playSound(const std::string& name) = 0;
};

// Test double: records what it was asked.
class FakeWorkspace final : public Workspace {
 public:
  std::optional<std::string> frontmost;
  std::vector<std::string> installed;  // identifiers that openApplication finds
  std::vector<std::string> schemes;    // schemes that handlesScheme knows
  std::map<std::string, std::string> handlerNames;  // scheme → its application's name
  std::vector<std::string> openedURLs, openedApps, sounds;

  std::optional<std::string> frontmostIdentifier() const override { return frontmost; }
  void openURL(const std::string& url) override { openedURLs.push_back(url); }
  bool handlesScheme(const std::string& scheme) const override {
    return std::find(schemes.begin(), schemes.end(), scheme) != schemes.end();
  }
  std::optional<std::string> schemeHandlerName(const std::string& scheme) const override {
    auto it = handlerNames.find(scheme);
    if (it == handlerNames.end()) return std::nullopt;
    return it->second;
  }
  bool openApplication(const std::string& identifier) override {
    for (auto& i : installed)
      if (i == identifier) {
        openedApps.push_back(identifier);
        return true;
      }
    return false;
  }
  void playSound(const std::string& name) override { sounds.push_back(name); }
};

}  // namespace brim
