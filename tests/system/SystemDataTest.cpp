#include "system/SystemFixture.h"

#include "base/UserDefaults.h"
#include "support/BuildPaths.h"
#include "support/DecemberTime.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace brim {
namespace {

using namespace std::chrono_literals;
using test::player;

class SystemDataTest : public test::SystemFixture {};

TEST_F(SystemDataTest, CreatingItStartsNothing) {
  power_->list = {{80, false}};
  auto data = make();
  drain();
  queue_.advance(30s);
  drain();
  EXPECT_FALSE(data->battery->has_value());
  EXPECT_EQ(players_->calls(), 0);
  EXPECT_EQ(calendar_->accessRequests, 0);
  EXPECT_EQ(*data->accent, (SrgbColor{0.42, 0.55, 1.0, 1.0}));
  EXPECT_EQ(*data->positionSampledAt, queue_.wallNow() - std::chrono::duration_cast<WallClock::duration>(30s));
}

TEST_F(SystemDataTest, BatteryIsTheFirstSourceWithACapacity) {
  struct Case {
    const char* name;
    std::vector<PowerSource> sources;
    std::optional<BatteryInfo> expected;
  };
  const Case cases[] = {
      {"no battery", {}, std::nullopt},
      {"on mains", {{85, true}}, BatteryInfo{85, true}},
      {"on battery", {{42, false}}, BatteryInfo{42, false}},
      {"first without a level is skipped", {{std::nullopt, true}, {60, true}, {10, false}}, BatteryInfo{60, true}},
      {"level taken as reported", {{130, false}}, BatteryInfo{130, false}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    power_->list = c.sources;
    auto data = make();
    int assignments = 0;
    auto sub = data->battery.observe([&](auto&) { ++assignments; });
    data->start();
    drain();
    EXPECT_EQ(*data->battery, c.expected);
    EXPECT_EQ(assignments, c.expected ? 1 : 0);
  }
}

// A card with no track names what plays here, once the music poll has
// found it; until then, or when nothing is installed, that no player is.
TEST_F(SystemDataTest, WhatPlaysHereIsNamedByTheMusicPoll) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> installed;
    std::string expected;
  };
  const Case cases[] = {
      {"a music player and Spotify", {{"rhythmbox", "Rhythmbox"}, {"spotify", "Spotify"}}, "Rhythmbox"},
      {"Spotify alone", {{"spotify", "Spotify"}}, "Spotify"},
      {"nothing", {}, "Aucun lecteur"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    players_->setNames(c.installed);
    auto data = make();
    EXPECT_EQ(data->playersName(), "Aucun lecteur");
    data->start();
    drain();
    EXPECT_EQ(data->playersName(), c.expected);
  }
}

TEST_F(SystemDataTest, PollsRepeatOnTheirTimers) {
  power_->list = {{50, false}};
  players_->setPlayers({player("rhythmbox", "Playing", "Song", "Band")});
  auto data = make();
  int battery = 0, music = 0;
  auto s1 = data->battery.observe([&](auto&) { ++battery; });
  auto s2 = data->music.observe([&](auto&) { ++music; });
  data->start();
  drain();
  EXPECT_EQ(power_->reads, 1);
  EXPECT_EQ(players_->calls(), 1);
  EXPECT_EQ(battery, 1);
  EXPECT_EQ(music, 1);
  EXPECT_EQ(calendar_->accessRequests, 1);
  for (int i = 0; i < 10; ++i) {  // 20 s of ticks
    queue_.advance(2s);
    drain();
  }
  EXPECT_EQ(power_->reads, 2);
  EXPECT_EQ(players_->calls(), 11);
  // The same level and the same track are not published again.
  EXPECT_EQ(battery, 1);
  EXPECT_EQ(music, 1);
  power_->list = {{49, false}};
  queue_.advance(20s);
  drain();
  EXPECT_EQ(battery, 2);
  EXPECT_EQ(*data->battery, (BatteryInfo{49, false}));
}

TEST_F(SystemDataTest, ATrackIsPublishedOnlyWhenItsStateOrPositionMoves) {
  struct Poll {
    const char* status;
    double position;
    double length = 200;
  };
  struct Case {
    const char* name;
    Poll first, second;  // 2 s apart
    bool published;
    bool resampled;
    double position;  // published after the second poll
  };
  const Case cases[] = {
      {"paused where it was", {"Paused", 10}, {"Paused", 10}, false, false, 10},
      {"playing on as extrapolated", {"Playing", 10}, {"Playing", 12}, false, false, 10},
      {"playing, within a second of the extrapolation", {"Playing", 10}, {"Playing", 12.9}, false, false, 10},
      {"playing, a second and more away: a seek", {"Playing", 10}, {"Playing", 13.2}, true, true, 13.2},
      {"seek backwards", {"Playing", 10}, {"Playing", 0.5}, true, true, 0.5},
      {"paused, then moved while paused", {"Paused", 10}, {"Paused", 40}, true, true, 40},
      {"resumed", {"Paused", 10}, {"Playing", 10}, true, true, 10},
      {"paused where the extrapolation was", {"Playing", 10}, {"Playing", 12}, false, false, 10},
      {"paused", {"Playing", 10}, {"Paused", 12}, true, true, 12},
      {"the extrapolation stops at the end", {"Playing", 199}, {"Playing", 200}, false, false, 199},
      {"only the length changed", {"Paused", 10, 200}, {"Paused", 10, 180}, true, false, 10},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    players_->setPlayers({player("rhythmbox", c.first.status, "Song", "Band", c.first.position, c.first.length)});
    auto data = make();
    data->start();
    drain();
    ASSERT_TRUE(data->music->has_value());
    const WallTime firstSample = *data->positionSampledAt;
    EXPECT_EQ(firstSample, queue_.wallNow());
    int music = 0, sampled = 0;
    auto s1 = data->music.observe([&](auto&) { ++music; });
    auto s2 = data->positionSampledAt.observe([&](auto&) { ++sampled; });
    players_->setPlayers({player("rhythmbox", c.second.status, "Song", "Band", c.second.position, c.second.length)});
    queue_.advance(2s);
    drain();
    EXPECT_EQ(music, c.published ? 1 : 0);
    EXPECT_EQ(sampled, c.resampled ? 1 : 0);
    EXPECT_EQ(*data->positionSampledAt, c.resampled ? queue_.wallNow() : firstSample);
    EXPECT_EQ((*data->music)->position, c.position);
    EXPECT_EQ((*data->music)->playing, std::string(c.second.status) == "Playing");
    EXPECT_EQ((*data->music)->duration, c.second.length);
  }
}

TEST_F(SystemDataTest, APausedPlayerPublishesNothingPollAfterPoll) {
  power_->list = {{80, true}};
  players_->setPlayers({player("rhythmbox", "Paused", "Song", "Band", 42, 200)});
  auto data = make();
  data->start();
  drain();
  int changes = 0;
  auto count = [&](auto&) { ++changes; };
  std::vector<Subscription> subs;
  subs.push_back(data->music.observe(count));
  subs.push_back(data->positionSampledAt.observe(count));
  subs.push_back(data->artwork.observe(count));
  subs.push_back(data->accent.observe(count));
  subs.push_back(data->lyrics.observe(count));
  subs.push_back(data->battery.observe(count));
  for (int i = 0; i < 30; ++i) {  // a minute of polls
    queue_.advance(2s);
    drain();
  }
  EXPECT_EQ(players_->calls(), 31);
  EXPECT_EQ(power_->reads, 4);
  EXPECT_EQ(changes, 0);
}

// A player that comes and goes is published each time; while none plays,
// a poll that finds none again has nothing to hand the main thread.
TEST_F(SystemDataTest, APlayerComingAndGoingIsPublishedAndNoneAgainWakesNothing) {
  auto data = make();
  data->start();
  drain();
  // The start's probes of the three services (the test server answers each)
  // end on the main queue: on a loaded machine, inside a poll counted below.
  ASSERT_TRUE(queue_.runUntil([&] { return *data->services == ServicesInfo{true, true, true}; },
                              ManualQueue::kPeerWait));
  EXPECT_FALSE(data->music->has_value());
  int changes = 0;
  auto sub = data->music.observe([&](auto&) { ++changes; });
  // The poll's job runs only once the clock has moved, behind a gate, and is
  // waited for from the worker's side: what it handed the main queue is still
  // there to count.
  auto pollOnce = [&] {
    std::promise<void> gate;
    WorkQueue::named("vey.system").async([opened = gate.get_future().share()] { opened.wait(); });
    queue_.advance(2s);
    gate.set_value();
    std::promise<void> done;
    WorkQueue::named("vey.system").async([&] { done.set_value(); });
    done.get_future().wait();
    return queue_.runPending();  // the timers ran in advance(): what runs now was handed over
  };
  // A new track starts its lyrics lookup, whose steps come back through the
  // main queue; the last (the search, after the exact lookup found nothing)
  // posts nothing more. Waited for, so a late step is not counted as a poll's.
  auto lyricsSearches = [&] {
    std::size_t n = 0;
    for (auto& r : server_.received()) n += r.path == "/lrclib/api/search";
    return n;
  };
  for (int i = 0; i < 3; ++i) EXPECT_EQ(pollOnce(), 0) << "poll " << i;
  players_->setPlayers({player("rhythmbox", "Playing", "Song", "Band")});
  EXPECT_GT(pollOnce(), 0);
  drain();
  ASSERT_TRUE(queue_.runUntil([&] { return lyricsSearches() == 1; }, ManualQueue::kPeerWait));
  ASSERT_TRUE(data->music->has_value());
  EXPECT_EQ(changes, 1);
  players_->setPlayers({});
  EXPECT_GT(pollOnce(), 0);
  EXPECT_FALSE(data->music->has_value());
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(pollOnce(), 0);
  players_->setPlayers({player("rhythmbox", "Playing", "Song", "Band")});
  EXPECT_GT(pollOnce(), 0);
  drain();
  EXPECT_TRUE(data->music->has_value());
  EXPECT_EQ(changes, 3);
}

TEST_F(SystemDataTest, AMusicTickWhileTheLastJobIsPendingIsDropped) {
  players_->setPlayers({player("rhythmbox", "Playing", "Song", "Band")});
  players_->hold();
  auto data = make();
  data->start();
  ASSERT_TRUE(queue_.runUntil([&] { return players_->calls() == 1; }));
  queue_.advance(2s);
  queue_.advance(2s);
  queue_.advance(2s);
  players_->release();
  drain();
  EXPECT_EQ(players_->calls(), 1);
  queue_.advance(2s);
  drain();
  EXPECT_EQ(players_->calls(), 2);
}

TEST_F(SystemDataTest, UnflaggedBatteryTicksQueueAJobEach) {
  power_->list = {{50, false}};
  players_->setPlayers({player("rhythmbox", "Playing", "Song", "Band")});
  players_->hold();  // the music job holds "vey.system"
  auto data = make();
  int battery = 0;
  auto sub = data->battery.observe([&](auto&) { ++battery; });
  data->start();
  ASSERT_TRUE(queue_.runUntil([&] { return players_->calls() == 1; }));
  queue_.advance(20s);
  queue_.advance(20s);
  players_->release();
  drain();
  EXPECT_EQ(power_->reads, 3);  // the first and two ticks, one after the other
  EXPECT_EQ(battery, 1);        // the same level each time
}

TEST_F(SystemDataTest, DemoStopsTheMusicPollAlone) {
  power_->list = {{50, false}};
  players_->setPlayers({player("rhythmbox", "Playing", "Song", "Band")});
  auto data = make(std::string());  // set, even empty
  MusicInfo fake{true, "Demo", "Vey", "Music", std::nullopt, 12, 200};
  data->music = fake;
  data->start();
  for (int i = 0; i < 5; ++i) {
    queue_.advance(2s);
    drain();
  }
  EXPECT_EQ(players_->calls(), 0);
  EXPECT_EQ(*data->music, fake);
  EXPECT_TRUE(data->battery->has_value());
}

TEST_F(SystemDataTest, BluetoothBatteries) {
  struct Case {
    const char* name;
    std::optional<std::vector<BluetoothBattery>> list;
    std::optional<AirpodsInfo> expected;
  };
  AirpodsInfo earlier{"Old", 1, 2, 3, std::nullopt};
  const Case cases[] = {
      {"service missing keeps the last value", std::nullopt, earlier},
      {"no device", std::vector<BluetoothBattery>{}, std::nullopt},
      {"first device", std::vector<BluetoothBattery>{{"Casque", 70}, {"Souris", 20}},
       AirpodsInfo{"Casque", std::nullopt, std::nullopt, std::nullopt, 70}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    bluetooth_->list = c.list;
    auto data = make();
    data->airpods = earlier;
    data->start();
    drain();
    EXPECT_EQ(*data->airpods, c.expected);
  }
}

WallTime at(int day, int hour, int minute = 0) { return test::december(day, hour, minute); }

TEST_F(SystemDataTest, CalendarListsTheWindowSortedAndPicksTheCurrentEvent) {
  queue_.setWallNow(at(14, 10));
  calendar_->list = std::vector<CalendarEvent>{
      {"Plus tard", at(14, 15), at(14, 16)},
      {"", at(14, 9), at(14, 11)},
      {"Hier", at(13, 9), at(13, 10)},
      {"Aussi", at(14, 9), at(14, 12)},
  };
  auto data = make();
  data->start();
  drain();
  ASSERT_EQ(data->events->size(), 4u);
  EXPECT_EQ((*data->events)[0].title, "Hier");
  EXPECT_EQ((*data->events)[1].title, "Évènement");  // same start as "Aussi": store order kept
  EXPECT_EQ((*data->events)[2].title, "Aussi");
  EXPECT_EQ((*data->events)[3].title, "Plus tard");
  ASSERT_TRUE(data->event->has_value());
  EXPECT_EQ((*data->event)->title, "Évènement");
}

TEST_F(SystemDataTest, CalendarCurrentEventIsTheNextWhenNoneIsGoingOn) {
  queue_.setWallNow(at(14, 13));
  calendar_->list = std::vector<CalendarEvent>{{"Fini", at(14, 9), at(14, 11)}, {"Ensuite", at(15, 9), at(15, 10)}};
  auto data = make();
  data->start();
  drain();
  ASSERT_TRUE(data->event->has_value());
  EXPECT_EQ((*data->event)->title, "Ensuite");
}

TEST_F(SystemDataTest, CalendarWithoutCalendarsPublishesNothing) {
  calendar_->list = std::nullopt;
  auto data = make();
  int events = 0;
  auto sub = data->events.observe([&](auto&) { ++events; });
  data->start();
  drain();
  EXPECT_EQ(events, 0);
}

TEST_F(SystemDataTest, CalendarWindowRunsFromThreeDaysBackToTwoWeeksAhead) {
  queue_.setWallNow(at(14, 10, 30));
  calendar_->list = std::vector<CalendarEvent>{};
  auto data = make();
  data->start();
  drain();
  ASSERT_TRUE(calendar_->lastRange.has_value());
  EXPECT_EQ(calendar_->lastRange->first, at(11, 0));
  EXPECT_EQ(calendar_->lastRange->second, at(28, 10, 30));
}

// The calendar reads its files on a queue of its own: while it spends its
// time limit on two hostile files, the music poll still answers at its next
// 2 s tick, and the good file's event is published afterwards.
TEST_F(SystemDataTest, HostileCalendarFilesDoNotHoldTheMusicPoll) {
  const std::string head = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n";
  scratch_.write("cal/a.ics", head + "BEGIN:VEVENT\r\nUID:a\r\nSUMMARY:Réunion\r\nDTSTART:20261214T090000Z\r\n"
                                     "DTEND:20261214T100000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
  scratch_.write("cal/b.ics", head + "BEGIN:VEVENT\r\nUID:b\r\nDTSTART:19000101T000000Z\r\n"
                                     "RRULE:FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=30\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
  scratch_.write("cal/c.ics", head + "BEGIN:VEVENT\r\nUID:c\r\nDTSTART:19000101T000000Z\r\n"
                                     "RRULE:FREQ=SECONDLY\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
  platform_.calendar =
      std::make_shared<IcalCalendarStore>(std::vector<std::string>{scratch_ / "cal"}, paths::kCalendarReader);
  queue_.setWallNow(at(14, 8));
  players_->setPlayers({player("rhythmbox", "Playing", "Premier", "Band")});
  testing::internal::CaptureStderr();
  auto data = make();
  data->start();
  drainQueue("vey.system");
  ASSERT_TRUE(data->music->has_value());
  players_->setPlayers({player("rhythmbox", "Playing", "Second", "Band")});
  queue_.advance(2s);
  // Whether it waited shows in the calendar still reading when it comes, not
  // in a time: a loaded machine can take seconds over the poll alone.
  ASSERT_TRUE(queue_.runUntil([&] { return (*data->music)->title == "Second"; }));
  EXPECT_TRUE(data->events->empty()) << "the music poll waited behind the calendar";
  drainQueue("vey.calendar");
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(data->events->size(), 1u) << err;
  EXPECT_EQ((*data->events)[0].title, "Réunion");
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
}

// On a session whose calendar service has not answered yet (one still
// starting can take many seconds), the user's own calendar file is shown
// all the same; the service's events join it when it answers.
TEST_F(SystemDataTest, TheOwnCalendarFilesShowWhileTheServiceHasNotAnswered) {
  scratch_.write("own/a.ics", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\nUID:a\r\n"
                              "SUMMARY:Réunion\r\nDTSTART:20261214T090000Z\r\nDTEND:20261214T100000Z\r\n"
                              "END:VEVENT\r\nEND:VCALENDAR\r\n");
  auto service = std::make_shared<FakeCalendarStore>();
  service->hold();
  struct Release {
    FakeCalendarStore& s;
    ~Release() { s.release(); }
  } release{*service};
  platform_.calendar = std::make_shared<DesktopCalendarStore>(
      service, std::make_shared<IcalCalendarStore>(std::vector<std::string>{scratch_ / "own"}, paths::kCalendarReader),
      std::make_shared<IcalCalendarStore>(std::vector<std::string>{scratch_ / "service-files"}, paths::kCalendarReader));
  queue_.setWallNow(at(14, 8));
  auto data = make();
  data->start();
  // Published while the service is held: it cannot have answered.
  ASSERT_TRUE(queue_.runUntil([&] { return !data->events->empty(); }, ManualQueue::kPeerWait));
  // And then asked, and still waited for.
  ASSERT_TRUE(queue_.runUntil([&] { return service->waiting() == 1; }, ManualQueue::kPeerWait));
  queue_.runPending();
  EXPECT_EQ(*data->events, (std::vector<EventInfo>{{"Réunion", at(14, 10), at(14, 11)}}));

  service->list = std::vector<CalendarEvent>{{"Du service", at(14, 9), at(14, 9, 30)}};
  service->release();
  drainQueue("vey.calendar");
  EXPECT_EQ(*data->events,
            (std::vector<EventInfo>{{"Du service", at(14, 9), at(14, 9, 30)}, {"Réunion", at(14, 10), at(14, 11)}}));
}

TEST_F(SystemDataTest, CalendarAccessAnswer) {
  struct Case {
    const char* name;
    bool granted;
    int polls;
  };
  const Case cases[] = {{"granted later: one more poll at once", true, 2}, {"refused: nothing more", false, 1}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    calendar_->list = std::vector<CalendarEvent>{{"A", at(14, 9), at(14, 11)}};
    calendar_->answerAtOnce = false;
    calendar_->reads = 0;
    auto data = make();
    int events = 0;
    auto sub = data->events.observe([&](auto&) { ++events; });
    data->start();
    drain();
    calendar_->answer(c.granted);
    queue_.runPending();
    drain();
    EXPECT_EQ(calendar_->reads, c.polls);
    EXPECT_EQ(events, 1);  // the same events each time
  }
}

}  // namespace
}  // namespace brim

namespace brim {
namespace {

TEST(SystemSettings, ReadFromTheUserDefaults) {
  ManualQueue queue;  // the defaults belong to the main thread: this one
  ScopedMainQueue scoped(queue);
  test::Scratch dir;
  UserDefaults defaults(dir.path().string());
  auto plain = SystemSettings::fromDefaults(defaults);
  EXPECT_EQ(plain.appleScriptInterpreter, "");
  EXPECT_EQ(plain.iTunesSearchBaseURL, "https://itunes.apple.com");
  EXPECT_EQ(plain.lrclibBaseURL, "https://lrclib.net");

  defaults.set("vey.system.osascript", "/usr/local/bin/osascript");
  defaults.set("vey.system.iTunesSearchURL", "http://127.0.0.1:1/it");
  defaults.set("vey.system.lrclibURL", "http://127.0.0.1:1/lrc");
  defaults.set("vey.system.partyURL", "http://127.0.0.1:1/p");
  defaults.set("vey.system.dropURL", "http://127.0.0.1:1/d");
  defaults.set("vey.system.castURL", "http://127.0.0.1:1/c");
  defaults.set("vey.system.makerURL", "https://maker.test");
  auto s = SystemSettings::fromDefaults(defaults);
  EXPECT_EQ(s.appleScriptInterpreter, "/usr/local/bin/osascript");
  EXPECT_EQ(s.iTunesSearchBaseURL, "http://127.0.0.1:1/it");
  EXPECT_EQ(s.lrclibBaseURL, "http://127.0.0.1:1/lrc");
  EXPECT_EQ(s.partyBaseURL, "http://127.0.0.1:1/p");
  EXPECT_EQ(s.dropBaseURL, "http://127.0.0.1:1/d");
  EXPECT_EQ(s.castBaseURL, "http://127.0.0.1:1/c");
  EXPECT_EQ(s.makerURL, "https://maker.test");
}

}  // namespace
}  // namespace brim

namespace brim {
namespace {

using test::player;

// A file of `size` bytes without writing them (a hole).
std::string sparseFile(const std::string& path, off_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
  return path;
}

TEST_F(SystemDataTest, ACoverThatNeverEndsHoldsNoPoll) {
  std::string fifo = scratch_ / "tube";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 16, 16);
  gdk_pixbuf_fill(p, 0xC86432FF);
  std::string good = scratch_ / "cover.png";
  gdk_pixbuf_save(p, good.c_str(), "png", nullptr, nullptr);
  g_object_unref(p);
  struct Case {
    const char* name;
    std::string cover;
    bool artwork;
  };
  const Case cases[] = {
      {"a readable cover", good, true},
      {"a FIFO nobody writes", fifo, false},
      {"an endless device", "/dev/zero", false},
      {"a 1 GB file", sparseFile(scratch_ / "huge.png", off_t(1) << 30), false},
      {"a folder", scratch_.path().string(), false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto track = player("rhythmbox", "Playing", "Song", "Band", 1, 200);
    gchar* uri = g_filename_to_uri(c.cover.c_str(), nullptr, nullptr);
    track.artUrl = uri;
    g_free(uri);
    players_->setPlayers({track});
    power_->list = {{50, false}};
    auto data = make();
    data->start();
    drain();  // the music job has finished
    ASSERT_TRUE(data->music->has_value());
    EXPECT_EQ((*data->music)->artworkURL, ArtworkSource::file(c.cover));
    EXPECT_EQ(*data->artwork != nullptr, c.artwork);
    // No search follows a named cover that cannot be read.
    for (auto& r : server_.received()) EXPECT_EQ(r.path.find("/itunes"), std::string::npos) << r.path;
    power_->list = {{49, true}};
    queue_.advance(20s);
    drain();
    EXPECT_EQ(*data->battery, (BatteryInfo{49, true}));
    data_.reset();
  }
}

}  // namespace
}  // namespace brim
