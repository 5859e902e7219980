#pragma once
#include "app/AppModel.h"
#include "base/ManualQueue.h"
#include "platform/Permissions.h"
#include "platform/Workspace.h"

#include <gtest/gtest.h>

namespace brim::test {

// A real AppModel over fake platform services, in virtual time.
struct AppFixture : ::testing::Test {
  ManualQueue queue;
  ScopedMainQueue scope{queue};
  FakePermissions permissions;
  FakeWorkspace workspace;
  std::shared_ptr<AppModel> model;

  SystemPlatform system{std::make_shared<FakePowerSupply>(), std::make_shared<FakeMediaPlayers>(),
                        std::make_shared<FakeBluetoothBatteries>(), std::make_shared<FakeCalendarStore>()};

  AppPlatform platform() { return AppPlatform{permissions, workspace, system, SystemSettings{}}; }
  void SetUp() override { model = AppModel::create(platform()); }
  void TearDown() override { model.reset(); }

  void advance(double seconds) { queue.advance(Seconds(seconds)); }
  VeyNotif notice(VeyNotif::Source s, std::string title, std::string body = "b") {
    return VeyNotif(s, std::move(title), std::move(body));
  }
};

}  // namespace brim::test
