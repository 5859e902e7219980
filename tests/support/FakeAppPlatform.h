#pragma once
// Every platform service the composition root takes, as test doubles, and
// the AppPlatform over them. Tests change the doubles' fields to set the scene.
// Built and torn down out of line (FakeAppPlatform.cpp): the doubles' code
// is then compiled once, not again in every test source that holds them.
#include "app/AppRoot.h"
#include "platform/Accessibility.h"
#include "platform/AppIconLookup.h"
#include "platform/Camera.h"
#include "platform/CodeSigning.h"
#include "platform/AudioOutput.h"
#include "platform/Backlight.h"
#include "platform/FileWatcher.h"
#include "platform/MediaKeys.h"
#include "platform/Pasteboard.h"
#include "platform/Permissions.h"
#include "platform/SuiteBus.h"
#include "platform/Volumes.h"
#include "platform/WebView.h"
#include "base/Http.h"
#include "base/UserDefaults.h"
#include "platform/Workspace.h"

#include <memory>

namespace brim::test {

struct FakeAppPlatform {
  FakeAppPlatform();
  ~FakeAppPlatform();
  FakeAppPlatform(const FakeAppPlatform&) = delete;
  FakeAppPlatform& operator=(const FakeAppPlatform&) = delete;

  FakePermissions permissions;
  FakeWorkspace workspace;
  FakeSuiteBus suiteBus;
  FakeVolumes volumes;
  FakeFileWatcher files;
  FakeAudioOutput audio;
  FakeBacklight backlight;
  FakeMediaKeys mediaKeys;
  FakeAccessibility accessibility;
  FakeWebViewFactory webViews;
  // Settings that stay in memory: nothing a test does reaches a file.
  struct MemoryDefaults : UserDefaults {
    MemoryDefaults();
  } defaults;
  // The process's client, never destroyed: a test ends the root's requests
  // while its queue still lives (EndsRequests, below), so no late answer
  // reaches a queue gone.
  HttpClient& http = HttpClient::shared();
  FakeCodeSigning signing;
  std::shared_ptr<FakeAppIconLookup> icons = std::make_shared<FakeAppIconLookup>();
  std::shared_ptr<FakeMediaPlayers> players = std::make_shared<FakeMediaPlayers>();
  std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>();
  std::shared_ptr<FakeCamera> camera = std::make_shared<FakeCamera>();
  SystemPlatform system{std::make_shared<FakePowerSupply>(), players, std::make_shared<FakeBluetoothBatteries>(),
                        std::make_shared<FakeCalendarStore>()};

  AppPlatform platform() { return platform(permissions); }
  AppPlatform platform(Permissions& p);
};

// Ends the process client's requests as it goes: declared after the queue
// and before the root, as a fixture's member or in a test's scope.
struct EndsRequests {
  HttpClient& client;
  ~EndsRequests() { client.cancelAll(); }
};

}  // namespace brim::test
