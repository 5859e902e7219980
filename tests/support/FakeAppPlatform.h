#pragma once
// Every platform service the application model takes, as test doubles, and
// the AppPlatform over them. Tests change the doubles' fields to set the scene.
#include "app/AppModel.h"
#include "platform/Accessibility.h"
#include "platform/AudioOutput.h"
#include "platform/Backlight.h"
#include "platform/FileWatcher.h"
#include "platform/MediaKeys.h"
#include "platform/Permissions.h"
#include "platform/SuiteBus.h"
#include "platform/Volumes.h"
#include "platform/Workspace.h"

#include <memory>

namespace brim::test {

struct FakeAppPlatform {
  FakePermissions permissions;
  FakeWorkspace workspace;
  FakeSuiteBus suiteBus;
  FakeVolumes volumes;
  FakeFileWatcher files;
  FakeAudioOutput audio;
  FakeBacklight backlight;
  FakeMediaKeys mediaKeys;
  FakeAccessibility accessibility;
  std::shared_ptr<FakeMediaPlayers> players = std::make_shared<FakeMediaPlayers>();
  SystemPlatform system{std::make_shared<FakePowerSupply>(), players, std::make_shared<FakeBluetoothBatteries>(),
                        std::make_shared<FakeCalendarStore>()};

  AppPlatform platform() { return platform(permissions); }
  AppPlatform platform(Permissions& p) {
    return AppPlatform{p,     workspace, suiteBus,      volumes, files,           audio,
                       backlight, mediaKeys, accessibility, system,  SystemSettings{}, nullptr};
  }
};

}  // namespace brim::test
