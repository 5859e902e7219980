// Notices from the real producers, over the platform doubles, into the model.
#include "AppFixture.h"

using namespace brim;
using brim::test::AppFixture;

using NoticeSources = AppFixture;

TEST_F(NoticeSources, DiskComesAndGoesThroughTheModel) {
  DiskDescription d;
  d.volumeName = "CLE";
  d.protocol = "USB";
  d.removable = true;
  d.devicePath = std::string(Volumes::kDevicePrefix) + "stick";
  volumes.descriptions["/media/léa/CLE"] = d;
  volumes.capacities["/media/léa/CLE"] = VolumeCapacity{31'000'000'000, 12'000'000'000};
  std::string url = DiskWatcher::fileURL("/media/léa/CLE");

  volumes.mount(url);
  ASSERT_FALSE(model->notifications->empty());
  const VeyNotif& n = model->notifications->front();
  EXPECT_EQ(n.source, VeyNotif::Source::disk);
  EXPECT_EQ(n.title, "CLE");
  EXPECT_EQ(n.body, "Clé USB · 12 Go libres sur 31 Go");
  EXPECT_EQ(*model->notification, "Clé USB · 12 Go libres sur 31 Go");
  EXPECT_TRUE(*model->showNotifBanner);
  advance(5.9);
  EXPECT_TRUE(*model->showNotifBanner);
  advance(0.1);
  EXPECT_FALSE(*model->showNotifBanner);

  // Pulled out: its mount notice goes at once, the removal notice follows.
  volumes.unmount(url);
  EXPECT_TRUE(model->notifications->empty());
  advance(0.6);
  ASSERT_EQ(model->notifications->size(), 1u);
  EXPECT_EQ(model->notifications->front().body, "Clé USB retirée sans être éjectée");
  EXPECT_TRUE(model->notifications->front().diskGone);
}

TEST_F(NoticeSources, VolumeKeysAndTheWallpaperClaim) {
  model->suite.start(1);
  EXPECT_TRUE(mediaKeys.held.contains(MediaKey::volumeUp));
  audio.change(0.2f);
  EXPECT_TRUE(model->hudActive());
  advance(1.6);
  EXPECT_FALSE(model->hudActive());
  // The wallpaper application draws its own overlay: the keys go back.
  suiteBus.deliver("com.kavenor.suite.wallpaper", {{"volume", true}});
  EXPECT_FALSE(mediaKeys.held.contains(MediaKey::volumeUp));
  audio.change(0.3f);
  EXPECT_FLOAT_EQ(*model->sysObs.volume, 0.3f);
  EXPECT_FALSE(model->hudActive());
  suiteBus.quit("com.kavenor.veywallpaper");
  EXPECT_TRUE(mediaKeys.held.contains(MediaKey::volumeUp));
}

TEST_F(NoticeSources, AssistantFinishBecomesAProgramNotice) {
  auto window = std::make_shared<FakeAXNode>();
  auto button = std::make_shared<FakeAXNode>();
  button->titleText = "Stop generating";
  window->kids = {button};
  accessibility.apps.push_back({AXApp{"com.openai.chat", "ChatGPT", nullptr}, window});
  auto scan = [&] {
    advance(2);
    ASSERT_TRUE(queue.runUntil([&] { return !model->aiTracker.isChecking(); }, Seconds(10)));
  };
  scan();
  EXPECT_TRUE(*model->aiTracker.isGenerating);
  window->kids.clear();
  scan();
  scan();
  scan();
  ASSERT_FALSE(model->notifications->empty());
  EXPECT_EQ(model->notifications->front().title, "Assistant IA");
  EXPECT_EQ(model->notifications->front().body, "ChatGPT a terminé ✅");
}
