// Notices from the real producers, over the platform doubles, into the model.
#include "AppFixture.h"

#include "pet/model/NuveloFoyer.h"

using namespace brim;
using brim::test::AppFixture;

using NoticeSources = AppFixture;
using Source = VeyNotif::Source;

TEST_F(NoticeSources, DiskComesAndGoesThroughTheModel) {
  // USB and removable together give the "Clé USB" wording expected in the body below.
  DiskDescription d;
  d.volumeName = "CLE";
  d.protocol = "USB";
  d.removable = true;
  d.devicePath = std::string(Volumes::kDevicePrefix) + "stick";
  volumes.descriptions["/media/léa/CLE"] = d;
  // Total size first, then free space. Sizes are shown in decimal units: 31,000,000,000 bytes read
  // as 31 Go.
  volumes.capacities["/media/léa/CLE"] = VolumeCapacity{31'000'000'000, 12'000'000'000};
  std::string url = DiskWatcher::fileURL("/media/léa/CLE");

  volumes.mount(url);
  ASSERT_FALSE(model->notices.notifications->empty());
  // A reference into the list, so it must not be used after the unmount below, which empties the
  // list.
  const VeyNotif& n = model->notices.notifications->front();
  EXPECT_EQ(n.source, VeyNotif::Source::disk);
  EXPECT_EQ(n.title, "CLE");
  EXPECT_EQ(n.body, "Clé USB · 12 Go libres sur 31 Go");
  EXPECT_EQ(*model->notices.notification, "Clé USB · 12 Go libres sur 31 Go");
  EXPECT_TRUE(*model->island.showNotifBanner);
  advance(5.9);
  EXPECT_TRUE(*model->island.showNotifBanner);
  advance(0.1);
  EXPECT_FALSE(*model->island.showNotifBanner);

  // Pulled out: its mount notice goes at once, the removal notice follows.
  volumes.unmount(url);
  EXPECT_TRUE(model->notices.notifications->empty());
  // The removal notice is delayed: nothing is listed right after the unmount, and it is there 0.6
  // s later. No ejection came first, hence its wording.
  advance(0.6);
  ASSERT_EQ(model->notices.notifications->size(), 1u);
  EXPECT_EQ(model->notices.notifications->front().body, "Clé USB retirée sans être éjectée");
  EXPECT_TRUE(model->notices.notifications->front().diskGone);
}

TEST_F(NoticeSources, VolumeKeysAndTheWallpaperClaim) {
  model->suite.start(1);
  // Holding the volume keys and drawing the volume overlay go together in this test: the claim
  // below ends both.
  EXPECT_TRUE(mediaKeys.held.contains(MediaKey::volumeUp));
  audio.change(0.2f);
  EXPECT_TRUE(model->island.hudActive());
  advance(1.6);
  EXPECT_FALSE(model->island.hudActive());
  // The wallpaper application draws its own overlay: the keys go back.
  suiteBus.deliver("com.kavenor.suite.wallpaper", {{"volume", true}});
  EXPECT_FALSE(mediaKeys.held.contains(MediaKey::volumeUp));
  // During the claim the new level is still recorded, but no overlay appears.
  audio.change(0.3f);
  EXPECT_FLOAT_EQ(*model->sysObs.volume, 0.3f);
  EXPECT_FALSE(model->island.hudActive());
  // Quitting ends the claim without any further message. The identifier here is not the one the
  // message was delivered under.
  suiteBus.quit("com.kavenor.veywallpaper");
  EXPECT_TRUE(mediaKeys.held.contains(MediaKey::volumeUp));
}

TEST_F(NoticeSources, AssistantFinishBecomesAProgramNotice) {
  auto window = std::make_shared<FakeAXNode>();
  auto button = std::make_shared<FakeAXNode>();
  // This title is what marks the assistant as generating; taking the button away later stands for
  // the end of the answer.
  button->titleText = "Stop generating";
  window->kids = {button};
  accessibility.apps.push_back({AXApp{"com.openai.chat", "ChatGPT", nullptr}, window});
  // Two seconds bring on the next check, which may finish later, so the queue runs until it is
  // done. A failed assertion in here leaves only the lambda, not the test.
  auto scan = [&] {
    advance(2);
    ASSERT_TRUE(queue.runUntil([&] { return !model->aiTracker.isChecking(); }));
  };
  scan();
  EXPECT_TRUE(*model->aiTracker.isGenerating);
  window->kids.clear();
  // Three checks pass without the button before the notice is looked for.
  scan();
  scan();
  scan();
  ASSERT_FALSE(model->notices.notifications->empty());
  EXPECT_EQ(model->notices.notifications->front().title, "Assistant IA");
  // The name in the body comes from the application entry registered above.
  EXPECT_EQ(model->notices.notifications->front().body, "ChatGPT a terminé ✅");
}

TEST_F(NoticeSources, ProducerCallbacksFileTheirNotices) {
  model->aiTracker.onFinish("Claude a terminé ✅");
  EXPECT_EQ(model->notices.notifications->front().title, "Assistant IA");
  EXPECT_EQ(model->notices.notifications->front().body, "Claude a terminé ✅");
  // The friend's name becomes the title here, while the plain friend notice below gets the fixed
  // title "Amis".
  model->friendBridge.onTavoli("Léa");
  EXPECT_EQ(model->notices.notifications->front().title, "Léa");
  EXPECT_EQ(model->notices.notifications->front().body, "Léa pense à vous 💕");
  model->friendBridge.onNotice("Paul t'invite");
  EXPECT_EQ(model->notices.notifications->front().title, "Amis");
  EXPECT_EQ(model->notices.notifications->front().source, Source::ai);
  model->feed.onNotif(notice(Source::mail, "Mail 1"));
  EXPECT_EQ(model->notices.notifications->front().title, "Mail 1");
  model->suite.onParlorin(2);
  EXPECT_EQ(*model->island.parlorinUnread, 2);
  model->suite.onParlorinPoke("Bo");
  EXPECT_EQ(model->notices.notifications->front().body, "Bo te poke 👋");
  // The pet and the updater supply their own titles, which must arrive unchanged.
  model->pet().onNotice("Nuvelo", "a faim");
  EXPECT_EQ(model->notices.notifications->front().title, "Nuvelo");
  EXPECT_EQ(model->notices.notifications->front().body, "a faim");
  // Stops the test if no callback is connected, since the next line calls it.
  ASSERT_TRUE(model->updater.onNotice);
  model->updater.onNotice("Mise à jour", "par le paquet");
  EXPECT_EQ(model->notices.notifications->front().title, "Mise à jour");
  EXPECT_EQ(model->notices.notifications->front().body, "par le paquet");
  EXPECT_EQ(model->notices.notifications->front().source, Source::ai);
}

TEST_F(NoticeSources, VolumeGoneRemovesItsNoticesOnly) {
  auto disk = VeyNotif(Source::disk, "Clé", "x", std::nullopt, 1, DiskKind::usbStick, std::string("file:///media/u/CLE"));
  auto other = notice(Source::ai, "lien");
  other.url = "file:///media/u/CLE";
  model->notices.push(disk);
  model->notices.push(other);
  model->notices.push(notice(Source::ai, "sans url"));
  // The newest notice, the one without a URL, survives the removal, so the banner is compared with
  // its earlier state instead of a fixed value.
  bool banner = *model->island.showNotifBanner;
  model->disks.onGone("file:///media/u/CLE");
  ASSERT_EQ(model->notices.notifications->size(), 1u);
  EXPECT_EQ(model->notices.notifications->front().title, "sans url");
  EXPECT_EQ(*model->island.showNotifBanner, banner);
}
