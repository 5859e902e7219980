#pragma once
// The dashboard over the real composition root on fakes, in virtual time, on
// Wednesday 16 December 2026 at 10:00 (the tests run in Europe/Paris), and
// what the tests read of the laid-out tab.
#include "dashboard/view/DashboardView.h"
#include "support/DecemberTime.h"
#include "support/FakeAppPlatform.h"
#include "base/ManualQueue.h"
#include "ui/TestHost.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace brim::test {

// The text drawn inside a tagged view.
inline std::string textIn(ui::Node* n) {
  if (!n) return "<none>";
  if (auto* t = dynamic_cast<ui::TextNode*>(n)) return t->text();
  std::string found = "<none>";
  n->forEachChild([&](ui::Node& c) {
    if (found == "<none>") found = textIn(&c);
  });
  return found;
}

inline std::vector<std::string> texts(ui::ViewHost& host, const std::string& tag) {
  std::vector<std::string> out;
  for (ui::Node* n : host.findByTag(tag)) out.push_back(textIn(n));
  return out;
}

// The tab drawn over the island's black.
inline ui::View onIsland(DashboardInputs in) {
  return ui::ZStack({ui::Rectangle(ui::Color::black()), DashboardView(std::move(in)).body()});
}

struct DashboardFixture : ::testing::Test, FakeAppPlatform {
  ManualQueue queue;
  ScopedMainQueue scope{queue};
  EndsRequests ends{http};
  std::shared_ptr<AppRoot> model;  // made by the test or its fixture

  void SetUp() override { queue.setWallNow(december(16, 10)); }
  void TearDown() override { model.reset(); }

  // The tab's inputs over the model, at the island's 480 × 272.
  DashboardInputs inputs(Camera* camera = nullptr) {
    return {model->island, model->data, &model->clipboard, ui::Color::white(), [] {}, {480, 272},
            std::nullopt,  std::nullopt, camera};
  }
};

}  // namespace brim::test
