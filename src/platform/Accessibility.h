#pragma once
// Other applications' accessibility trees: the running applications, their
// main windows and the elements below.
//
// Threads: used from one background thread at a time (a scan); nothing here
// touches the main thread.
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brim {

class AXNode {
 public:
  virtual ~AXNode() = default;
  virtual std::string role() = 0;  // empty when unknown
  virtual std::optional<std::string> title() = 0;
  virtual std::optional<std::string> description() = 0;
  // An element's value: the text it holds (its end, when long).
  virtual std::optional<std::string> value() = 0;
  virtual std::vector<std::shared_ptr<AXNode>> children() = 0;
};

struct AXApp {
  std::string identifier;  // the process's name (or, on other systems, a bundle identifier)
  std::string name;        // the application's own name
  std::shared_ptr<AXNode> root;
};

class Accessibility {
 public:
  virtual ~Accessibility() = default;
  // False while other applications' trees cannot be read.
  virtual bool trusted() = 0;
  // In the desktop's order.
  virtual std::vector<AXApp> runningApplications() = 0;
  // The focused window of an application, else its first window.
  virtual std::shared_ptr<AXNode> mainWindow(const AXApp& app) = 0;
};

// Test double: a tree of plain values.
struct FakeAXNode final : AXNode {
  std::string roleText;
  std::optional<std::string> titleText, descriptionText, valueText;
  std::vector<std::shared_ptr<AXNode>> kids;
  std::string role() override { return roleText; }
  std::optional<std::string> title() override { return titleText; }
  std::optional<std::string> description() override { return descriptionText; }
  std::optional<std::string> value() override { return valueText; }
  std::vector<std::shared_ptr<AXNode>> children() override { return kids; }
};

class FakeAccessibility final : public Accessibility {
 public:
  bool isTrusted = true;
  struct App {
    AXApp app;
    std::shared_ptr<AXNode> window;
  };
  std::vector<App> apps;

  bool trusted() override { return isTrusted; }
  std::vector<AXApp> runningApplications() override {
    std::vector<AXApp> out;
    for (auto& a : apps) out.push_back(a.app);
    return out;
  }
  std::shared_ptr<AXNode> mainWindow(const AXApp& app) override {
    for (auto& a : apps)
      if (a.app.identifier == app.identifier && a.app.name == app.name) return a.window;
    return nullptr;
  }
};

}  // namespace brim
