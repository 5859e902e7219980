/*
 * Builds a fresh application root for each test over fake services and a queue driven by hand, so
 * a test moves time with advance instead of waiting.
 */
#pragma once
#include "app/AppRoot.h"
#include "base/ManualQueue.h"
#include "support/FakeAppPlatform.h"

#include <gtest/gtest.h>

namespace brim::test {

// The real composition root over fake platform services, in virtual time.
struct AppFixture : ::testing::Test, FakeAppPlatform {
  ManualQueue queue;
  ScopedMainQueue scope{queue};
  EndsRequests ends{http};
  std::shared_ptr<AppRoot> model;

  void SetUp() override { model = AppRoot::create(platform()); }
  // The root goes first: the queue and fakes it was built on are destroyed only after TearDown.
  void TearDown() override { model.reset(); }

  void advance(double seconds) { queue.advance(Seconds(seconds)); }
  VeyNotif notice(VeyNotif::Source s, std::string title, std::string body = "b") {
    return VeyNotif(s, std::move(title), std::move(body));
  }
};

}  // namespace brim::test
