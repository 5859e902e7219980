/*
 * Drives a DiskWatcher with fake volumes and a virtual clock, so that mounts, unmounts and the
 * waits between them are played without a real disk. A test describes a volume under its path,
 * then calls mount, willUnmount or unmount on the fake, and the fixture's two callbacks collect
 * the notices and the URLs reported gone. The removal notice follows the unmount by 0.6 s, so a
 * test has to advance the queue before it looks for one. The size and URL helpers are checked on
 * their own, without the fixture.
 */
#include "notices/DiskWatcher.h"

#include "base/ManualQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brim {
namespace {

const std::string kStickDevice = std::string(Volumes::kDevicePrefix) + "Kingston_DataTraveler_1";

// The baseline that the tables edit. As it stands it is classified as usbStick, so a case changes
// just the fields its rule depends on.
DiskDescription stick(std::string name = "CLE") {
  DiskDescription d;
  d.volumeName = std::move(name);
  d.protocol = "USB";
  d.model = "Kingston DataTraveler 3.0";
  d.mediaPath = "/dev/sdb1";
  d.devicePath = kStickDevice;
  d.removable = true;
  return d;
}

struct DiskWatcherTest : ::testing::Test {
  ManualQueue queue;
  ScopedMainQueue scope{queue};
  FakeVolumes volumes;
  // Declared after the queue and the volumes, so it is destroyed before them; it works on the
  // fixture's own fake, which must outlive it.
  std::unique_ptr<DiskWatcher> watcher;
  std::vector<VeyNotif> notices;
  std::vector<std::string> gone;

  void SetUp() override {
    watcher = std::make_unique<DiskWatcher>(volumes);
    watcher->onDisk = [this](const VeyNotif& n) { notices.push_back(n); };
    watcher->onGone = [this](const std::string& url) { gone.push_back(url); };
  }

  // Adds a volume at /media/léa/<name> on the stick's device.
  std::string addVolume(const std::string& name, DiskDescription d, std::optional<VolumeCapacity> cap = {}) {
    std::string path = "/media/léa/" + name;
    volumes.descriptions[path] = std::move(d);
    if (cap) volumes.capacities[path] = *cap;
    return DiskWatcher::fileURL(path);
  }
  // Moves virtual time only. Timers that fall due within s seconds run inside this call, so their
  // notices are there when it returns.
  void advance(double s) { queue.advance(Seconds(s)); }
  std::vector<std::string> bodies() const {
    std::vector<std::string> out;
    for (auto& n : notices) out.push_back(n.body);
    return out;
  }
};

TEST(DiskSize, FrenchUnits) {
  struct Case {
    std::int64_t bytes;
    const char* text;
  };
  // Units are steps of 1000 with a decimal comma. Below ten one decimal is kept unless it is zero,
  // so 1.5 gives 1,5 but 1000 bytes give 1 Ko. The unit is chosen before rounding: 999,999 bytes
  // are 999.999 Ko and read 1000 Ko, not 1 Mo. 9.96 rounds up to 10 and loses its decimal, the tie
  // 2.25 goes to the even 2,2, and To is the last unit, so larger values just grow.
  const Case cases[] = {
      {0, "0 octets"},          {512, "512 octets"},        {1000, "1 Ko"},
      {999'999, "1000 Ko"},     {1'500'000'000, "1,5 Go"},  {31'000'000'000, "31 Go"},
      {9'960'000'000, "10 Go"}, {9'940'000'000, "9,9 Go"},  {12'345'000'000, "12 Go"},
      {2'250'000, "2,2 Mo"},    {2'000'000'000'000'000, "2000 To"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(DiskWatcher::size(c.bytes), c.text);
  }
}

TEST(DiskURL, PathsAndURLs) {
  // The é is escaped as its two UTF-8 bytes, C3 and A9, while the slashes stay as they are. The
  // way back also drops a trailing slash.
  EXPECT_EQ(DiskWatcher::fileURL("/media/léa/CLE USB"), "file:///media/l%C3%A9a/CLE%20USB");
  EXPECT_EQ(DiskWatcher::pathOf("file:///media/l%C3%A9a/CLE%20USB/"), "/media/léa/CLE USB");
  EXPECT_EQ(DiskWatcher::pathOf("file://localhost/media/x"), "/media/x");
  EXPECT_EQ(DiskWatcher::pathOf("https://example.org/media/x"), std::nullopt);
  // A cut escape refuses the whole URL. So does an escaped zero byte, which would end the path
  // early wherever it is used as a C string.
  EXPECT_EQ(DiskWatcher::pathOf("file:///media/%2"), std::nullopt);
  EXPECT_EQ(DiskWatcher::pathOf("file:///media/a%00b"), std::nullopt);
}

TEST_F(DiskWatcherTest, Classification) {
  struct Case {
    const char* name;
    std::function<void(DiskDescription&)> edit;
    DiskKind kind;
  };
  // The overlapping cases fix the order of the rules: SD card, solid state, removable, rotational,
  // and external for what is left. The model cases match in mixed case, while the bundle has to be
  // spelled exactly SDCard.
  const std::vector<Case> cases = {
      {"removable stick", [](DiskDescription&) {}, DiskKind::usbStick},
      {"sd protocol", [](DiskDescription& d) { d.protocol = "Secure Digital"; }, DiskKind::sdCard},
      {"sd bundle", [](DiskDescription& d) { d.bundle = "SDCard"; }, DiskKind::sdCard},
      {"sd bundle is case-sensitive", [](DiskDescription& d) { d.bundle = "sdcard"; }, DiskKind::usbStick},
      {"sd card model", [](DiskDescription& d) { d.model = "Generic sd card Reader"; }, DiskKind::sdCard},
      {"sdxc model", [](DiskDescription& d) { d.model = "Lexar SDxc"; }, DiskKind::sdCard},
      {"sd before ssd", [](DiskDescription& d) { d.protocol = "Secure Digital"; d.medium = "Solid State"; },
       DiskKind::sdCard},
      {"ssd before removable", [](DiskDescription& d) { d.medium = "Solid State"; }, DiskKind::ssd},
      {"rotational fixed", [](DiskDescription& d) { d.removable = false; d.medium = "Rotational"; }, DiskKind::hdd},
      {"removable before rotational", [](DiskDescription& d) { d.medium = "Rotational"; }, DiskKind::usbStick},
      {"nothing known", [](DiskDescription& d) { d.removable = false; }, DiskKind::external},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DiskDescription d = stick();
    c.edit(d);
    auto url = addVolume("V", d);
    // Asked without start(), and for the same path in each pass: describe has to read the current
    // description, not one kept from the row before.
    auto info = watcher->describe(url);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->kind, c.kind);
  }
}

TEST_F(DiskWatcherTest, IgnoredVolumes) {
  struct Case {
    const char* name;
    std::string path;
    std::function<void(DiskDescription&)> edit;
    // True when allowing images changes nothing. The three image rows are false: they are ignored
    // only until setAllowImages(true).
    bool ignoredWithImages;
  };
  const std::vector<Case> cases = {
      {"outside the mount roots", "/mnt/CLE", [](DiskDescription&) {}, true},
      {"the root itself", "/media", [](DiskDescription&) {}, true},
      {"internal", "/media/léa/I", [](DiskDescription& d) { d.internal = true; }, true},
      {"network", "/media/léa/N", [](DiskDescription& d) { d.network = true; }, true},
      {"image protocol", "/media/léa/D1", [](DiskDescription& d) { d.protocol = "Virtual Interface"; }, false},
      {"image model", "/media/léa/D2", [](DiskDescription& d) { d.model = "Apple disk image"; }, false},
      {"image media path", "/media/léa/D3", [](DiskDescription& d) { d.mediaPath = "IOHDIXController/x"; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DiskDescription d = stick();
    c.edit(d);
    volumes.descriptions[c.path] = d;
    std::string url = DiskWatcher::fileURL(c.path);
    watcher->setAllowImages(false);
    EXPECT_FALSE(watcher->describe(url).has_value());
    watcher->setAllowImages(true);
    EXPECT_EQ(watcher->describe(url).has_value(), !c.ignoredWithImages);
  }
  // No description at all (the disk cannot be found): ignored.
  EXPECT_FALSE(watcher->describe(DiskWatcher::fileURL("/media/léa/X")).has_value());
}

TEST_F(DiskWatcherTest, DetailAndName) {
  struct Case {
    const char* name;
    std::string label;
    std::optional<VolumeCapacity> cap;
    const char* title;
    const char* detail;
  };
  // Free space is shown only beside a usable total. With 5 bytes free and no total, or with a
  // total of zero, the whole size part is left out and the kind stands alone.
  const std::vector<Case> cases = {
      {"free and total", "CLE", VolumeCapacity{31'000'000'000, 12'000'000'000}, "CLE",
       "Clé USB · 12 Go libres sur 31 Go"},
      {"total only", "CLE", VolumeCapacity{31'000'000'000, std::nullopt}, "CLE", "Clé USB · 31 Go"},
      {"zero total", "CLE", VolumeCapacity{0, 0}, "CLE", "Clé USB"},
      {"no total", "CLE", VolumeCapacity{std::nullopt, 5}, "CLE", "Clé USB"},
      {"unreadable", "CLE", std::nullopt, "CLE", "Clé USB"},
      {"empty label takes the folder name", "", VolumeCapacity{1'500'000'000, 512}, "Sans titre",
       "Clé USB · 512 octets libres sur 1,5 Go"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto url = addVolume("Sans titre", stick(c.label), c.cap);
    // The rows share one path, and addVolume leaves an older capacity in place when it is given
    // none. Without this the unreadable row would still find the row before it.
    if (!c.cap) volumes.capacities.erase("/media/léa/Sans titre");
    auto info = watcher->describe(url);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->name, c.title);
    EXPECT_EQ(info->detail, c.detail);
    EXPECT_EQ(info->device, kStickDevice);
  }
  // Without a drive the device is the volume's own path.
  DiskDescription d = stick();
  d.devicePath.clear();
  auto url = addVolume("Z", d);
  EXPECT_EQ(watcher->describe(url)->device, "/media/léa/Z");
}

TEST_F(DiskWatcherTest, MountNotice) {
  watcher->start();
  auto url = addVolume("CLE", stick(), VolumeCapacity{31'000'000'000, 12'000'000'000});
  volumes.mount(url);
  ASSERT_EQ(notices.size(), 1u);
  const VeyNotif& n = notices[0];
  EXPECT_EQ(n.source, VeyNotif::Source::disk);
  EXPECT_EQ(n.title, "CLE");
  EXPECT_EQ(n.body, "Clé USB · 12 Go libres sur 31 Go");
  EXPECT_EQ(n.disk, DiskKind::usbStick);
  EXPECT_EQ(n.url, url);
  EXPECT_FALSE(n.diskGone);
  EXPECT_EQ(n.count, 1);
}

TEST_F(DiskWatcherTest, RemovalTexts) {
  struct Case {
    const char* name;
    std::function<void(DiskDescription&)> edit;
    const char* ejected;
    const char* pulled;
  };
  // Participle and pronoun follow the gender of the noun: Clé and Carte take éjectée and la, SSD
  // and Disque take éjecté and le. A new kind needs both forms.
  const std::vector<Case> cases = {
      {"stick", [](DiskDescription&) {}, "Clé USB éjectée · tu peux la retirer", "Clé USB retirée sans être éjectée"},
      {"sd", [](DiskDescription& d) { d.protocol = "Secure Digital"; }, "Carte SD éjectée · tu peux la retirer",
       "Carte SD retirée sans être éjectée"},
      {"ssd", [](DiskDescription& d) { d.medium = "Solid State"; }, "SSD externe éjecté · tu peux le retirer",
       "SSD externe retiré sans être éjecté"},
      {"hdd", [](DiskDescription& d) { d.removable = false; d.medium = "Rotational"; },
       "Disque dur externe éjecté · tu peux le retirer", "Disque dur externe retiré sans être éjecté"},
      {"external", [](DiskDescription& d) { d.removable = false; }, "Disque externe éjecté · tu peux le retirer",
       "Disque externe retiré sans être éjecté"},
  };
  watcher->start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DiskDescription d = stick();
    c.edit(d);
    auto url = addVolume("V", d);
    // Ejected in the file manager, then pulled out.
    notices.clear();
    volumes.mount(url);
    // This request is what makes the unmount read as an eject. The device is not listed as
    // attached here, so without it the text would be the pulled one, as in the second half.
    volumes.willUnmount(url);
    volumes.unmount(url);
    advance(0.6);
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[1].body, c.ejected);
    EXPECT_TRUE(notices[1].diskGone);
    // The removal notice carries no URL, while its title and kind are those of the mount notice.
    EXPECT_EQ(notices[1].url, std::nullopt);
    EXPECT_EQ(notices[1].title, "CLE");
    EXPECT_EQ(notices[1].disk, notices[0].disk);
    // Gets past the ten seconds of the mount stamp. The eject request no longer counts afterwards
    // either, since the next unmount of the same URL reads as pulled.
    advance(10);
    // Pulled out without an eject, the drive gone.
    notices.clear();
    volumes.mount(url);
    volumes.unmount(url);
    advance(0.6);
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[1].body, c.pulled);
    advance(10);
  }
}

TEST_F(DiskWatcherTest, UnmountWithTheDriveStillAttachedReadsAsEjected) {
  watcher->start();
  auto url = addVolume("CLE", stick());
  // No willUnmount comes in this test, so the drive still being attached is alone what makes the
  // removal an eject.
  volumes.attached = {kStickDevice};
  volumes.mount(url);
  volumes.unmount(url);
  advance(0.6);
  EXPECT_EQ(bodies().back(), "Clé USB éjectée · tu peux la retirer");
}

TEST_F(DiskWatcherTest, DevicePathThatFellBackIsNeverPresent) {
  watcher->start();
  DiskDescription d = stick();
  d.devicePath.clear();
  auto url = addVolume("CLE", d);
  // The path that stands in for the missing device is listed as attached on purpose: even so it
  // must not pass for a drive that is still there.
  volumes.attached = {"/media/léa/CLE"};
  volumes.mount(url);
  volumes.unmount(url);
  advance(0.6);
  EXPECT_EQ(bodies().back(), "Clé USB retirée sans être éjectée");
}

TEST_F(DiskWatcherTest, StaleEjectRequestDoesNotCount) {
  watcher->start();
  auto url = addVolume("CLE", stick());
  volumes.mount(url);
  volumes.willUnmount(url);
  // By now the eject request has run out, so the unmount is judged by the drive alone, which is
  // not attached.
  advance(120);
  volumes.unmount(url);
  advance(0.6);
  EXPECT_EQ(bodies().back(), "Clé USB retirée sans être éjectée");
}

TEST_F(DiskWatcherTest, VolumesPresentAtStartAreNotAnnouncedButTheirRemovalIs) {
  auto url = addVolume("CLE", stick());
  // Set before start(), which takes note of what is already mounted without a notice. That record
  // is what lets the later unmount be reported.
  volumes.mounted = {url};
  watcher->start();
  EXPECT_TRUE(notices.empty());
  volumes.unmount(url);
  // The URL is reported gone during the unmount itself; only the notice waits.
  EXPECT_EQ(gone, std::vector<std::string>{url});
  EXPECT_TRUE(notices.empty());
  advance(0.59);
  EXPECT_TRUE(notices.empty());
  // Brings the time since the unmount from 0.59 to 0.60 s, the edge at which the notice is due.
  advance(0.01);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_TRUE(notices[0].diskGone);
}

TEST_F(DiskWatcherTest, UnknownVolumeUnmountCausesNothing) {
  watcher->start();
  // This path was neither mounted nor present at start, so the watcher has no record of it and
  // calls neither callback.
  volumes.unmount(DiskWatcher::fileURL("/media/léa/AUTRE"));
  advance(1);
  EXPECT_TRUE(gone.empty());
  EXPECT_TRUE(notices.empty());
}

TEST_F(DiskWatcherTest, TenSecondRuleInVirtualTime) {
  watcher->start();
  // Both volumes get the device of stick(), which is what makes them share one mount stamp and one
  // removal notice; only their titles differ.
  auto a = addVolume("A", stick("A"));
  auto b = addVolume("B", stick("B"));
  struct Step {
    double at;  // seconds since the test began
    std::function<void()> act;
    std::vector<std::string> titlesSoFar;  // "A" mount, "A-" removal
  };
  auto titles = [this] {
    std::vector<std::string> out;
    for (auto& n : notices) out.push_back(n.title + (n.diskGone ? "-" : ""));
    return out;
  };
  // By 2.7 the 0.6 s delay has passed for both unmounts, at 2.0 and 2.1, so a second removal
  // notice would show there. The mount at 5.0 sets the stamp that silences 6.0; 15.0 is exactly
  // ten seconds later, which already counts as expired.
  const std::vector<Step> steps = {
      // Two volumes of one device: one mount notice, for the first.
      {0.0, [&] { volumes.mount(a); }, {"A"}},
      {1.0, [&] { volumes.mount(b); }, {"A"}},
      // Both go: each is reported gone, one removal notice.
      {2.0, [&] { volumes.unmount(a); }, {"A"}},
      {2.1, [&] { volumes.unmount(b); }, {"A"}},
      {2.7, [] {}, {"A", "A-"}},
      // Plugged again within 10 s: the removal re-armed the mount notice.
      {3.0, [&] { volumes.mount(a); }, {"A", "A-", "A"}},
      // Pulled and replugged within 10 s: removal, then mount again.
      {4.0, [&] { volumes.unmount(a); }, {"A", "A-", "A"}},
      {4.6, [] {}, {"A", "A-", "A", "A-"}},
      {5.0, [&] { volumes.mount(a); }, {"A", "A-", "A", "A-", "A"}},
      // A second mount without a removal between, within 10 s: nothing.
      {6.0, [&] { volumes.mount(b); }, {"A", "A-", "A", "A-", "A"}},
      // 10 s after the last mount notice the stamp has expired.
      {15.0, [&] { volumes.mount(b); }, {"A", "A-", "A", "A-", "A", "B"}},
  };
  double t = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.at);
    // Time moves before the step acts, so timers due by then have run first. At 4.6 the act is
    // empty and the notice comes from the unmount at 4.0.
    advance(s.at - t);
    t = s.at;
    s.act();
    EXPECT_EQ(titles(), s.titlesSoFar);
  }
  // One entry for each of the unmounts at 2.0, 2.1 and 4.0: this callback is not held back by the
  // one-notice rule.
  EXPECT_EQ(gone, (std::vector<std::string>{a, b, a}));
}

TEST_F(DiskWatcherTest, PlugPullReplugGivesThreeNotices) {
  watcher->start();
  auto url = addVolume("CLE", stick());
  volumes.mount(url);
  volumes.unmount(url);
  advance(0.6);
  volumes.mount(url);
  ASSERT_EQ(notices.size(), 3u);
  EXPECT_FALSE(notices[0].diskGone);
  EXPECT_TRUE(notices[1].diskGone);
  EXPECT_FALSE(notices[2].diskGone);
}

TEST_F(DiskWatcherTest, RemountWithinTheDelayComesBeforeTheRemovalNotice) {
  watcher->start();
  auto url = addVolume("CLE", stick());
  volumes.mount(url);
  volumes.unmount(url);
  advance(0.3);
  // Announced at once, only 0.3 s after the first mount, so it is the unmount that lifts the
  // stamp, not the later removal notice. The remount does not cancel that notice either, which
  // still comes at 0.6 s.
  volumes.mount(url);
  advance(0.3);
  ASSERT_EQ(notices.size(), 3u);
  EXPECT_FALSE(notices[1].diskGone);
  EXPECT_TRUE(notices[2].diskGone);
}

TEST_F(DiskWatcherTest, StampsAdvanceWithoutCallbacks) {
  watcher->onDisk = nullptr;
  watcher->start();
  auto url = addVolume("CLE", stick());
  volumes.mount(url);  // dropped, but stamped
  watcher->onDisk = [this](const VeyNotif& n) { notices.push_back(n); };
  auto other = addVolume("AUTRE", stick());
  // Same device as the first volume, so the stamp set while nobody listened keeps this mount
  // silent.
  volumes.mount(other);
  EXPECT_TRUE(notices.empty());
}

TEST_F(DiskWatcherTest, RemovalNoticeIsDroppedWhenTheWatcherIsGone) {
  watcher->start();
  auto url = addVolume("CLE", stick());
  volumes.mount(url);
  volumes.unmount(url);
  // The removal is still waiting out its 0.6 s here, and the queue outlives the watcher. A timer
  // that used the watcher without checking would touch freed memory; the one notice left is the
  // mount.
  watcher.reset();
  advance(1);
  EXPECT_EQ(notices.size(), 1u);
}

TEST_F(DiskWatcherTest, DemoAnnounceOfADiskImage) {
  watcher->start();
  DiskDescription d = stick();
  d.protocol = "Virtual Interface";
  auto url = addVolume("IMG", d);
  watcher->announce(url);
  EXPECT_TRUE(notices.empty());
  watcher->setAllowImages(true);
  // The refused attempt left no stamp behind, or this second one, at the same virtual time, would
  // be silent too. The kind is usbStick because the image protocol plays no part in the
  // classification and the volume is removable.
  watcher->announce(url);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].disk, DiskKind::usbStick);
}

}  // namespace
}  // namespace brim
