#include "system/MprisPlayers.h"

#include "base/GlibHandles.h"
#include "support/BusCalls.h"
#include "support/BusPeer.h"
#include "system/SystemFixture.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

namespace brim {
namespace {

using namespace std::chrono_literals;
using test::player;
using test::readFile;
using test::Scratch;

MediaPlayerState without(MediaPlayerState p) {
  p.hasTrack = false;
  p.title.clear();
  p.artists.clear();
  return p;
}

TEST(MprisPlayers, WhichPlayerIsReported) {
  struct Case {
    const char* name;
    std::vector<MediaPlayerState> players;
    std::optional<MusicInfo> expected;
  };
  const Case cases[] = {
      {"nobody", {}, std::nullopt},
      {"spotify alone", {player("spotify", "Playing", "S", "Band", 3, 180)},
       MusicInfo{true, "S", "Band", "Spotify", std::nullopt, 3, 180}},
      {"music wins when both play",
       {player("rhythmbox", "Playing", "R", "Band", 1, 2), player("spotify", "Playing", "S", "Band")},
       MusicInfo{true, "R", "Band", "Music", std::nullopt, 1, 2}},
      {"a paused music player still wins",
       {player("rhythmbox", "Paused", "R", "Band"), player("spotify", "Playing", "S", "Band")},
       MusicInfo{false, "R", "Band", "Music", std::nullopt, 0, 0}},
      {"a stopped music player lets spotify through",
       {player("rhythmbox", "Stopped", "R", "Band"), player("spotify", "Paused", "S", "Band")},
       MusicInfo{false, "S", "Band", "Spotify", std::nullopt, 0, 0}},
      {"the playing one of several",
       {player("audacious", "Paused", "A", "X"), player("vlc", "Playing", "V", "Y")},
       MusicInfo{true, "V", "Y", "Music", std::nullopt, 0, 0}},
      {"else the first by name", {player("audacious", "Paused", "A", "X"), player("vlc", "Paused", "V", "Y")},
       MusicInfo{false, "A", "X", "Music", std::nullopt, 0, 0}},
      {"a player without a track is skipped",
       {without(player("audacious", "Playing", "", "")), player("vlc", "Paused", "V", "Y")},
       MusicInfo{false, "V", "Y", "Music", std::nullopt, 0, 0}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bus = std::make_shared<FakeMediaPlayers>();
    bus->list = c.players;
    MprisPlayers players(bus);
    auto r = players.nowPlaying();
    ASSERT_EQ(r.kind == PlayerReply::Kind::track, c.expected.has_value());
    if (c.expected) {
      EXPECT_EQ(r.info, *c.expected);
    }
  }
}

TEST(MprisPlayers, ArtworkAndFileFields) {
  Scratch dir;
  std::string cover = dir.write("cover one.png", "cover bytes");
  std::string fifo = dir / "tube";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::string artUrl;
    std::string url;
    ArtworkSource artwork;
    std::string file;
  };
  const Case cases[] = {
      {"file cover named by its path", "file://" + dir.path().string() + "/cover%20one.png",
       "file://" + dir.path().string() + "/Ma%20piste.flac", ArtworkSource::file(cover), dir / "Ma piste.flac"},
      {"web cover passed on", "https://img.example/a.jpg", "https://stream.example/1",
       ArtworkSource::url("https://img.example/a.jpg"), ""},
      {"other schemes dropped", "data:image/png;base64,AAAA", "", std::nullopt, ""},
      {"a missing file is still named", "file:///nonexistent/cover.png", "",
       ArtworkSource::file("/nonexistent/cover.png"), ""},
      // Nothing is opened here: a FIFO cannot hold the poll.
      {"a FIFO is only named", "file://" + fifo, "", ArtworkSource::file(fifo), ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bus = std::make_shared<FakeMediaPlayers>();
    auto p = player("rhythmbox", "Playing", "T", "A");
    p.artUrl = c.artUrl;
    p.url = c.url;
    bus->list = {p};
    MprisPlayers players(bus);
    auto r = players.nowPlaying();
    EXPECT_EQ(r.info.artworkURL, c.artwork);
    EXPECT_EQ(r.file, c.file);
  }
  EXPECT_EQ(readFile(cover), "cover bytes");
}

TEST(MprisPlayers, CommandsGoToTheLastReportedPlayer) {
  auto bus = std::make_shared<FakeMediaPlayers>();
  bus->list = {player("audacious", "Paused", "A", "X"), player("vlc", "Playing", "V", "Y")};
  MprisPlayers players(bus);
  players.nowPlaying();
  bus->setPlayers({player("audacious", "Playing", "A", "X")});  // changed since the poll
  players.control(MediaCommand::next);
  ASSERT_EQ(bus->sentCommands().size(), 1u);
  EXPECT_EQ(bus->sentCommands()[0].first, "org.mpris.MediaPlayer2.vlc");
  EXPECT_EQ(bus->sentCommands()[0].second, MediaCommand::next);
}

TEST(MprisPlayers, InstalledMeansADesktopEntryOrAPlayerOnTheBus) {
  auto bus = std::make_shared<FakeMediaPlayers>();
  MprisPlayers players(bus);
  EXPECT_FALSE(players.hasMusic());
  EXPECT_FALSE(players.hasSpotify());
  bus->desktopEntries = {"spotify"};
  EXPECT_TRUE(players.hasSpotify());
  EXPECT_FALSE(players.hasMusic());
  bus->desktopEntries.clear();
  bus->list = {without(player("mpv", "Stopped", "", ""))};
  players.nowPlaying();
  EXPECT_TRUE(players.hasMusic());
  EXPECT_FALSE(players.hasSpotify());
}

class MusicCommands : public test::SystemFixture {};

TEST_F(MusicCommands, QuickPressesReachThePlayerOneAtATimeInTheirOrder) {
  players_->setPlayers({test::player("vlc", "Playing", "V", "Y")});
  auto data = make();
  data->start();
  drain();
  players_->holdSends();
  for (const char* c : {"playpause", "next track", "previous track"}) data->controlMusic(c);
  ASSERT_TRUE(queue_.runUntil([&] { return players_->sending() >= 1; }));
  // While the first is held at the player, the others wait their turn.
  EXPECT_FALSE(queue_.runUntil([&] { return players_->sending() > 1; }, 0.5s));
  players_->releaseSends();
  ASSERT_TRUE(queue_.runUntil([&] { return players_->sent().size() == 3; }));
  std::vector<MediaCommand> sent;
  for (auto& [bus, cmd] : players_->sent()) sent.push_back(cmd);
  EXPECT_EQ(sent, (std::vector<MediaCommand>{MediaCommand::playPause, MediaCommand::next, MediaCommand::previous}));
}

// Real players on the test's private session bus.
class MprisBusTest : public test::SystemFixture {
 protected:
  MprisBusTest() { platform_.players = std::make_shared<MprisMediaPlayers>(); }
};

TEST_F(MprisBusTest, APlayingPlayerIsSeenAndTakesEveryCommand) {
  std::string log = scratch_ / "calls";
  test::BusPeer music(queue_, scratch_, "mpris",
                      {"rhythmbox", log, "Playing", "Titre", "Artiste", "42500000", "215000000", "", ""});
  test::BusPeer spotify(queue_, scratch_, "mpris",
                        {"spotify", scratch_ / "spotify-calls", "Playing", "Autre", "Band", "1000000", "200000000", "",
                         ""});
  ASSERT_TRUE(music.ready());
  ASSERT_TRUE(spotify.ready());
  auto data = make();
  data->start();
  drain();
  ASSERT_TRUE(data->music->has_value());
  EXPECT_EQ(**data->music, (MusicInfo{true, "Titre", "Artiste", "Music", std::nullopt, 42.5, 215}));
  EXPECT_TRUE(data->hasMusic());
  EXPECT_TRUE(data->hasSpotify());

  struct Case {
    const char* command;
    const char* method;
  };
  const Case cases[] = {{"previous track", "Previous"}, {"playpause", "PlayPause"}, {"next track", "Next"},
                        {"play", "Play"},                {"pause", "Pause"}};
  std::string expected;
  for (auto& c : cases) {
    SCOPED_TRACE(c.command);
    data->controlMusic(c.command);
    expected += std::string(c.method) + "\n";
    ASSERT_TRUE(queue_.runUntil([&] { return readFile(log) == expected; })) << readFile(log);
  }
  EXPECT_EQ(readFile(scratch_ / "spotify-calls"), "");
  // Pause was the last command: the next poll sees it.
  queue_.advance(2s);
  drain();
  EXPECT_FALSE((*data->music)->playing);
}

TEST_F(MprisBusTest, WithNoPlayerOnTheBusTheBusIsNotAskedAgainUntilOneComesOrGoes) {
  // The listings of this process's shared connection.
  GObjectPtr<GDBusConnection> shared(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  ASSERT_TRUE(shared);
  GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  test::BusCalls listings(address.get(), "ListNames", "org.freedesktop.DBus", "/org/freedesktop/DBus",
                          "org.freedesktop.DBus", g_dbus_connection_get_unique_name(shared.get()));
  ASSERT_TRUE(listings.ok());
  MprisMediaPlayers bus;
  EXPECT_TRUE(bus.players().empty());
  ASSERT_EQ(listings.settled(queue_), 1) << "the first call must list the bus";
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(bus.players().empty());
  EXPECT_EQ(listings.settled(queue_), 1) << "the bus was asked again with no player on it";
  {
    test::BusPeer vlc(queue_, scratch_, "mpris",
                      {"vlc", scratch_ / "vlc-calls", "Playing", "Titre", "Artiste", "1000000", "200000000", "", ""});
    ASSERT_TRUE(vlc.ready());
    std::vector<MediaPlayerState> now;
    ASSERT_TRUE(queue_.runUntil([&] {
      now = bus.players();
      return !now.empty();
    })) << "a player that came was never seen";
    EXPECT_EQ(now.front().busName, "org.mpris.MediaPlayer2.vlc");
    EXPECT_EQ(now.front().title, "Titre");
  }
  ASSERT_TRUE(queue_.runUntil([&] { return bus.players().empty(); })) << "a player that went is still listed";
  // The bus told of the player's going before the listing that no longer
  // had it, maybe while that listing was on its way: then one more listing.
  EXPECT_TRUE(bus.players().empty());
  const int afterGone = listings.settled(queue_);
  EXPECT_GT(afterGone, 2);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(bus.players().empty());
  EXPECT_EQ(listings.settled(queue_), afterGone) << "the bus was asked again once the player had gone";
}

TEST_F(MprisBusTest, ALocalTrackBringsItsCoverAndSideCarLyrics) {
  std::string cover = scratch_ / "cover.png";
  GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 24, 24);
  gdk_pixbuf_fill(p, 0x2080E0FF);
  gdk_pixbuf_save(p, cover.c_str(), "png", nullptr, nullptr);
  g_object_unref(p);
  scratch_.write("Ma piste.lrc", "[00:04.00]Bonjour\n");
  test::BusPeer music(queue_, scratch_, "mpris",
                      {"org.gnome.Music", scratch_ / "calls", "Paused", "Ma piste", "Moi", "0", "180000000",
                       "file://" + cover, "file://" + scratch_.path().string() + "/Ma%20piste.flac"});
  ASSERT_TRUE(music.ready());
  auto data = make();
  data->start();
  drain();
  ASSERT_TRUE(data->music->has_value());
  EXPECT_EQ(**data->music, (MusicInfo{false, "Ma piste", "Moi", "Music", ArtworkSource::file(cover), 0, 180}));
  ASSERT_TRUE(*data->artwork);
  EXPECT_EQ(*data->accent, (SrgbColor{0x20 / 255.0, 0x80 / 255.0, 0xE0 / 255.0, 1}));
  EXPECT_EQ(*data->lyrics, (std::vector<LyricLine>{{4, "Bonjour"}}));
}

// Players as processes on the bus naming covers that never end, and the
// battery read from a power-supply folder as the kernel lays it out.
TEST_F(MprisBusTest, ACoverThatNeverEndsLeavesTheBatteryPollGoing) {
  std::string fifo = scratch_ / "tube";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  scratch_.write("power/BAT0/type", "Battery\n");
  scratch_.write("power/BAT0/capacity", "80\n");
  scratch_.write("power/AC/type", "Mains\n");
  scratch_.write("power/AC/online", "0\n");
  platform_.power = std::make_shared<SysfsPowerSupply>(scratch_ / "power");
  struct Case {
    const char* name;
    std::string cover;
  };
  const Case cases[] = {{"a FIFO", "file://" + fifo}, {"an endless device", "file:///dev/zero"}};
  int level = 80;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::BusPeer music(queue_, scratch_, "mpris",
                        {"rhythmbox", scratch_ / "calls", "Playing", "Titre", "Artiste", "0", "180000000", c.cover, ""});
    ASSERT_TRUE(music.ready());
    scratch_.write("power/BAT0/capacity", std::to_string(level) + "\n");
    auto data = make();
    data->start();
    drain();  // the music job has finished
    ASSERT_TRUE(data->music->has_value());
    EXPECT_EQ((*data->music)->title, "Titre");
    EXPECT_FALSE(*data->artwork);
    EXPECT_EQ(*data->battery, (BatteryInfo{level, false}));
    // The supply changes: the next battery poll sees it.
    level -= 7;
    scratch_.write("power/BAT0/capacity", std::to_string(level) + "\n");
    scratch_.write("power/AC/online", "1\n");
    queue_.advance(20s);
    drain();
    EXPECT_EQ(*data->battery, (BatteryInfo{level, true}));
    scratch_.write("power/AC/online", "0\n");
    data_.reset();
  }
}

}  // namespace
}  // namespace brim
