#pragma once
// The island's state and its notice queue alone, over a fake workspace and
// plain values standing for the track, the overlay flags and the updater's
// offer, in virtual time.
#include "base/ManualQueue.h"
#include "island/state/IslandState.h"
#include "island/state/NoticeQueue.h"
#include "platform/Workspace.h"

#include <gtest/gtest.h>

namespace brim::test {

struct StateFixture : ::testing::Test {
  ManualQueue queue;
  ScopedMainQueue scope{queue};
  FakeWorkspace workspace;
  Published<std::optional<MusicInfo>> music{std::nullopt};
  Published<bool> showVolumeHUD{false};
  Published<bool> showBrightnessHUD{false};
  Published<std::optional<std::string>> updateAvailable{std::nullopt};
  IslandState island{{music, showVolumeHUD, showBrightnessHUD, updateAvailable}};
  NoticeQueue notices{island, workspace};

  void advance(double seconds) { queue.advance(Seconds(seconds)); }
  VeyNotif notice(VeyNotif::Source s, std::string title, std::string body = "b") {
    return VeyNotif(s, std::move(title), std::move(body));
  }
};

}  // namespace brim::test
