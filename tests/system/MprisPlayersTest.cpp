/*
 * Tests the choice of the one media player to show and command, on two levels. The plain tests
 * hand MprisPlayers a FakeMediaPlayers whose list is set directly; nowPlaying picks a player, and
 * that choice then decides where commands go. The MprisBusTest fixture puts MprisMediaPlayers in
 * its place and starts players as processes on a session bus, each writing the commands it gets to
 * a log file. Where SystemData is started there, queue_ drives its polls: the test advances the
 * time, then drains before it reads results.
 */
#include "system/MprisPlayers.h"

#include "base/GlibHandles.h"
#include "support/BusCalls.h"
#include "support/BusPeer.h"
#include "support/Peers.h"
#include "system/SystemFixture.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>

namespace brim {
namespace {

using namespace std::chrono_literals;
using test::player;
using test::readFile;
using test::Scratch;

// A copy of p marked as a browser by its flag, whatever its bus name says.
MediaPlayerState browser(MediaPlayerState p) {
  p.webBrowser = true;
  return p;
}

// A player that is on the bus with nothing loaded: the flag, title and artists are cleared
// together, so that no leftover title can influence the choice.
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
  // The ranking the cases add up to: a music player that is not stopped, then Spotify, then a web
  // page; a player with no track is passed over. Within a rank the playing one wins, else the
  // first in the list. So a paused rhythmbox beats a playing Spotify, and a playing chromium page
  // yields to a paused rhythmbox. The reported application is Spotify or, for the others, Music.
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
      {"a paused web page leaves spotify playing",
       {player("firefox.instance_1_84", "Paused", "Video", "Site"), player("spotify", "Playing", "S", "Band")},
       MusicInfo{true, "S", "Band", "Spotify", std::nullopt, 0, 0}},
      {"a playing web page yields to a paused music player",
       {player("chromium.instance4242", "Playing", "Video", "Site"), player("rhythmbox", "Paused", "R", "Band")},
       MusicInfo{false, "R", "Band", "Music", std::nullopt, 0, 0}},
      {"a browser known by its desktop entry yields too",
       {browser(player("aaa", "Playing", "Video", "Site")), player("vlc", "Paused", "V", "Y")},
       MusicInfo{false, "V", "Y", "Music", std::nullopt, 0, 0}},
      {"a web page alone is reported",
       {player("firefox.instance_1_84", "Paused", "Video", "Site"), without(player("spotify", "Playing", "", ""))},
       MusicInfo{false, "Video", "Site", "Music", std::nullopt, 0, 0}},
      {"the playing page of several",
       {player("brave.instance7", "Paused", "B", "X"), player("plasma-browser-integration", "Playing", "P", "Y")},
       MusicInfo{true, "P", "Y", "Music", std::nullopt, 0, 0}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bus = std::make_shared<FakeMediaPlayers>();
    bus->list = c.players;
    MprisPlayers players(bus);
    auto r = players.nowPlaying();
    // The kind is compared first; info means something only for a track, and *c.expected may be
    // read only when set.
    ASSERT_EQ(r.kind == PlayerReply::Kind::track, c.expected.has_value());
    if (c.expected) {
      EXPECT_EQ(r.info, *c.expected);
    }
  }
}

TEST(MprisPlayers, WebBrowsersByNameOrDesktopEntry) {
  struct Case {
    const char* name;
    MediaPlayerState player;
    bool browser;
  };
  // The bus name has to be a browser's name in full or up to a dot: firefox.instance_1_84 counts,
  // firefoxy does not. A name that is no known browser still counts through the webBrowser flag,
  // as webby shows.
  const Case cases[] = {
      {"firefox instance", player("firefox.instance_1_84", "Playing", "", ""), true},
      {"chromium instance", player("chromium.instance12345", "Playing", "", ""), true},
      {"brave", player("brave.instance1", "Playing", "", ""), true},
      {"plasma integration", player("plasma-browser-integration", "Playing", "", ""), true},
      {"GNOME Web", player("org.gnome.Epiphany.instance2", "Playing", "", ""), true},
      {"desktop entry in WebBrowser", browser(player("webby", "Playing", "", "")), true},
      {"a music player", player("rhythmbox", "Playing", "", ""), false},
      {"a name that only starts like one", player("firefoxy", "Playing", "", ""), false},
      {"spotify", player("spotify", "Playing", "", ""), false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MprisPlayers::isWebBrowser(c.player), c.browser);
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
  // File addresses lose their scheme and percent escapes: /cover%20one.png becomes cover one.png.
  // An https cover is kept as an address, while an https track has no file, so file is empty; a
  // data: cover gives no artwork.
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
  // vlc is gone from the list and audacious is playing, yet the command goes to vlc: control does
  // not choose again, so a press acts on the player last shown.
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
  // With the entries gone, only the bus is left to answer. mpv is stopped and has no track, so it
  // would not be reported, but it still proves a music player is there.
  bus->list = {without(player("mpv", "Stopped", "", ""))};
  players.nowPlaying();
  EXPECT_TRUE(players.hasMusic());
  EXPECT_FALSE(players.hasSpotify());
}

// A card with no track names what plays here: the desktop's player of audio
// files, else a usual music player installed, else Spotify when it is.
TEST(MprisPlayers, TheNameOfWhatPlaysHere) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> installed;
    std::optional<std::string> audioPlayer;
    std::string expected;
  };
  // A default counts only if it is installed: gone is not, so VLC is named. Without a default,
  // Elisa is taken though VLC is installed too, and Spotify comes last.
  const Case cases[] = {
      {"the desktop's player of audio files", {{"mpv", "mpv Media Player"}, {"rhythmbox", "Rhythmbox"}}, "mpv",
       "mpv Media Player"},
      {"Spotify beside it", {{"org.gnome.Rhythmbox3", "Rhythmbox"}, {"spotify", "Spotify"}}, "org.gnome.Rhythmbox3",
       "Rhythmbox"},
      {"no player of audio files: a usual one", {{"org.kde.elisa", "Elisa"}, {"vlc", "VLC"}}, std::nullopt, "Elisa"},
      {"a default that is not installed", {{"vlc", "VLC"}}, "gone", "VLC"},
      {"Spotify alone", {{"com.spotify.Client", "Spotify"}}, std::nullopt, "Spotify"},
      {"Spotify, the player of audio files too", {{"spotify", "Spotify"}}, "spotify", "Spotify"},
      {"nothing", {}, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bus = std::make_shared<FakeMediaPlayers>();
    bus->applicationNames = c.installed;
    bus->audioPlayer = c.audioPlayer;
    MprisPlayers players(bus);
    EXPECT_EQ(players.playersName(), "") << "named by the poll";
    players.nowPlaying();
    EXPECT_EQ(players.playersName(), c.expected);
  }
}

// Beside the name, the same player by its command where that is shorter:
// what a narrow card shows instead.
TEST(MprisPlayers, ThePlayerByItsCommand) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> installed, commands;
    std::optional<std::string> audioPlayer;
    std::string expectedName, expectedCommand;
  };
  // The command is given only if shorter than the name: mpv has 3 characters against 16, while
  // rhythmbox and Rhythmbox both have 9, so that one stays empty. Name and command must come from
  // the same application, which the last case checks by giving the missing default a command of
  // its own.
  const Case cases[] = {
      {"a long name", {{"mpv", "mpv Media Player"}}, {{"mpv", "mpv"}}, "mpv", "mpv Media Player", "mpv"},
      {"a command no shorter than the name", {{"rhythmbox", "Rhythmbox"}}, {{"rhythmbox", "rhythmbox"}}, "rhythmbox",
       "Rhythmbox", ""},
      {"an entry that names no command", {{"org.gnome.Music", "Musique"}}, {}, "org.gnome.Music", "Musique", ""},
      {"the usual player's command, not the missing default's",
       {{"vlc", "Lecteur multimédia VLC"}},
       {{"gone", "gone-player"}, {"vlc", "vlc"}},
       "gone",
       "Lecteur multimédia VLC",
       "vlc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bus = std::make_shared<FakeMediaPlayers>();
    bus->applicationNames = c.installed;
    bus->applicationCommands = c.commands;
    bus->audioPlayer = c.audioPlayer;
    MprisPlayers players(bus);
    players.nowPlaying();
    EXPECT_EQ(players.playersName(), c.expectedName);
    EXPECT_EQ(players.playersCommand(), c.expectedCommand);
  }
}

// The desktop is read again only once the players on the bus change: an
// application installed meanwhile is named then.
TEST(MprisPlayers, WhatPlaysHereIsNamedAgainWhenThePlayersChange) {
  auto bus = std::make_shared<FakeMediaPlayers>();
  bus->applicationNames = {{"spotify", "Spotify"}};
  MprisPlayers players(bus);
  players.nowPlaying();
  EXPECT_EQ(players.playersName(), "Spotify");
  // Changes the desktop only. The list on the bus is the same, so the next poll keeps the name it
  // has.
  bus->applicationNames["rhythmbox"] = "Rhythmbox";
  players.nowPlaying();
  EXPECT_EQ(players.playersName(), "Spotify");
  // A new list on the bus makes the poll ask the desktop again, and it finds Rhythmbox, which goes
  // before Spotify.
  bus->setPlayers({player("rhythmbox", "Paused", "Titre", "Artiste")});
  players.nowPlaying();
  EXPECT_EQ(players.playersName(), "Rhythmbox");
}

class MusicCommands : public test::SystemFixture {};

TEST_F(MusicCommands, QuickPressesReachThePlayerOneAtATimeInTheirOrder) {
  players_->setPlayers({test::player("vlc", "Playing", "V", "Y")});
  auto data = make();
  data->start();
  drain();
  // Holds each send inside the fake player, which makes it visible whether a second command starts
  // before the first is done.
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
  // Set in the constructor, so before any make: the SystemData built later talks to the real
  // session bus in place of the fake.
  MprisBusTest() { platform_.players = std::make_shared<MprisMediaPlayers>(); }
};

TEST_F(MprisBusTest, APlayingPlayerIsSeenAndTakesEveryCommand) {
  // Each peer appends the methods called on it to its own file, so a command that went to the
  // wrong player shows up.
  std::string log = scratch_ / "calls";
  // The fields after the log are status, title, artist, position and length in microseconds, cover
  // address and track address: 42500000 is read as 42.5 s and 215000000 as 215 s.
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
  // The log grows, so the text expected grows with it; waiting for a match before the next command
  // also shows that each command arrives once.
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

// A paused web video and a music player that plays, as processes: the music
// player is shown, and the card's and the island's play/pause reach it.
TEST_F(MprisBusTest, APausedWebPageLeavesThePlayingMusicPlayerShownAndDriven) {
  std::string pageLog = scratch_ / "page-calls";
  std::string musicLog = scratch_ / "music-calls";
  test::BusPeer page(queue_, scratch_, "mpris",
                     {"firefox.instance_1_84", pageLog, "Paused", "Vidéo", "Site", "5000000", "60000000", "", ""});
  test::BusPeer music(queue_, scratch_, "mpris",
                      {"org.strawberrymusicplayer.strawberry", musicLog, "Playing", "Titre", "Artiste", "1000000",
                       "200000000", "", ""});
  ASSERT_TRUE(page.ready());
  ASSERT_TRUE(music.ready());
  auto data = make();
  data->start();
  drain();
  ASSERT_TRUE(data->music->has_value());
  // The page's name sorts first, but it is a browser and paused, so the music player is chosen.
  EXPECT_EQ((*data->music)->title, "Titre");
  EXPECT_TRUE((*data->music)->playing);
  data->controlMusic("playpause");
  ASSERT_TRUE(queue_.runUntil([&] { return readFile(musicLog) == "PlayPause\n"; })) << readFile(musicLog);
  // The music player is now paused too: the music player still wins.
  queue_.advance(2s);
  drain();
  EXPECT_EQ((*data->music)->title, "Titre");
  EXPECT_FALSE((*data->music)->playing);
  // Both are paused now. A second press has to resume the same player and not the page.
  data->controlMusic("playpause");
  ASSERT_TRUE(queue_.runUntil([&] { return readFile(musicLog) == "PlayPause\nPlayPause\n"; }));
  EXPECT_EQ(readFile(pageLog), "");
}

// A player that names its desktop entry: the entry's categories decide.
TEST_F(MprisBusTest, ADesktopEntryInTheWebBrowserCategoryMarksABrowser) {
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  // The entries have to lie where the desktop looks for them, in applications under this
  // directory; a null pointer could not be made into a path either.
  BRIM_NEEDS_PEER(dataHome != nullptr, "XDG_DATA_HOME");
  const std::filesystem::path apps = std::filesystem::path(dataHome) / "applications";
  std::filesystem::create_directories(apps);
  // An entry's id is its file name without .desktop, the name the peer gives below. Each stream is
  // a temporary, so the file is closed and complete at the end of its statement.
  std::ofstream(apps / "brimlet-test-webby.desktop")
      << "[Desktop Entry]\nType=Application\nName=Webby\nExec=true\nCategories=Network;WebBrowser;\n";
  std::ofstream(apps / "brimlet-test-tunes.desktop")
      << "[Desktop Entry]\nType=Application\nName=Tunes\nExec=true\nCategories=AudioVideo;Audio;Player;\n";
  // Removes both entries when the test ends, also when an ASSERT returns early. It is declared
  // before the peers, so they are gone by the time it runs.
  struct Cleanup {
    std::filesystem::path dir;
    ~Cleanup() {
      std::filesystem::remove(dir / "brimlet-test-webby.desktop");
      std::filesystem::remove(dir / "brimlet-test-tunes.desktop");
    }
  } cleanup{apps};
  // The tenth argument is the desktop entry. Neither bus name is a known browser's, so only the
  // category can tell the two apart.
  test::BusPeer web(queue_, scratch_, "mpris",
                    {"webby", scratch_ / "web-calls", "Playing", "Page", "Site", "0", "0", "", "", "brimlet-test-webby"});
  test::BusPeer tunes(queue_, scratch_, "mpris",
                      {"tunes", scratch_ / "tunes-calls", "Paused", "T", "A", "0", "0", "", "", "brimlet-test-tunes"});
  ASSERT_TRUE(web.ready());
  ASSERT_TRUE(tunes.ready());
  MprisMediaPlayers bus;
  auto list = bus.players();
  ASSERT_EQ(list.size(), 2u);
  // The list comes sorted by bus name: tunes is before webby although it was started second.
  EXPECT_EQ(list[0].busName, "org.mpris.MediaPlayer2.tunes");
  EXPECT_EQ(list[0].desktopEntry, "brimlet-test-tunes");
  EXPECT_FALSE(list[0].webBrowser);
  EXPECT_EQ(list[1].desktopEntry, "brimlet-test-webby");
  EXPECT_TRUE(list[1].webBrowser);
  // Asked again from what the bus has told: the same answer.
  auto again = bus.players();
  ASSERT_EQ(again.size(), 2u);
  EXPECT_TRUE(again[1].webBrowser);
  MprisPlayers players(std::make_shared<MprisMediaPlayers>());
  auto r = players.nowPlaying();
  // The page plays and the music player is paused, yet T is reported: the category read from the
  // entry reaches the choice.
  EXPECT_EQ(r.info.title, "T");
}

// What each player says it opens, and whether it can be controlled, read
// from players as processes: mpv leaves "file" out of its schemes but lists
// audio types; a web page's player and a streaming one say nothing or other
// things.
TEST_F(MprisBusTest, WhatAPlayerSaysItOpensIsRead) {
  struct Case {
    const char* name;  // the bus name's last part; the list comes sorted by it
    std::vector<std::string> options;
    // says when file is among the schemes or an audio type is listed, other when the lists name
    // only other things, unsaid when both are absent or empty.
    LocalAudio localAudio;
    bool canControl;
  };
  // a_mpv has no file scheme but lists audio/mpeg, which is enough for says; e_stream has one
  // scheme, spotify, which is enough for other; f_video shows that video types do not count as
  // audio. control=no changes canControl and leaves localAudio alone.
  const Case cases[] = {
      {"a_mpv", {"schemes=ftp,http,https,smb", "mimes=application/ogg,audio/mpeg"}, LocalAudio::says, true},
      {"b_files", {"schemes=file,http"}, LocalAudio::says, true},
      {"c_silent", {}, LocalAudio::unsaid, true},
      {"d_empty_lists", {"schemes=", "mimes="}, LocalAudio::unsaid, true},
      {"e_stream", {"schemes=spotify", "mimes="}, LocalAudio::other, true},
      {"f_video", {"schemes=http", "mimes=video/mp4,application/x-matroska"}, LocalAudio::other, true},
      {"g_no_control", {"schemes=file", "control=no"}, LocalAudio::says, false},
  };
  // Keeps the processes running until the test ends; a peer held in the loop alone would be gone
  // before the list is read.
  std::vector<std::unique_ptr<test::BusPeer>> peers;
  for (auto& c : cases) {
    // The ten fixed fields are filled in to the last, the empty desktop entry, because the options
    // come after them.
    std::vector<std::string> args = {c.name, scratch_ / (std::string(c.name) + "-calls"), "Paused", "T", "A", "0", "0", "", "", ""};
    args.insert(args.end(), c.options.begin(), c.options.end());
    peers.push_back(std::make_unique<test::BusPeer>(queue_, scratch_, "mpris", args));
    ASSERT_TRUE(peers.back()->ready()) << c.name;
  }
  MprisMediaPlayers bus;
  auto list = bus.players();
  ASSERT_EQ(list.size(), std::size(cases));
  // Index i pairs a player with its case only because the names start with a to g in order and the
  // list is sorted.
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(list[i].busName, std::string("org.mpris.MediaPlayer2.") + cases[i].name);
    EXPECT_EQ(list[i].localAudio, cases[i].localAudio);
    EXPECT_EQ(list[i].canControl, cases[i].canControl);
  }
  // Asked again, from what was kept of each player: the same.
  auto again = bus.players();
  ASSERT_EQ(again.size(), list.size());
  for (std::size_t i = 0; i < again.size(); ++i) EXPECT_EQ(again[i].localAudio, list[i].localAudio) << cases[i].name;
}

TEST_F(MprisBusTest, WithNoPlayerOnTheBusTheBusIsNotAskedAgainUntilOneComesOrGoes) {
  // The listings of this process's shared connection.
  GObjectPtr<GDBusConnection> shared(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  ASSERT_TRUE(shared);
  GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  // Counts only the ListNames calls sent from the shared connection's unique name, so other
  // clients of the bus do not disturb the count. It must be listening before the first call to
  // players.
  test::BusCalls listings(address.get(), "ListNames", "org.freedesktop.DBus", "/org/freedesktop/DBus",
                          "org.freedesktop.DBus", g_dbus_connection_get_unique_name(shared.get()));
  ASSERT_TRUE(listings.ok());
  MprisMediaPlayers bus;
  EXPECT_TRUE(bus.players().empty());
  ASSERT_EQ(listings.settled(queue_), 1) << "the first call must list the bus";
  // An empty answer is kept: five more calls must not reach the bus.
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
  // At least three listings in total: the first one, one for the coming and one for the going. The
  // exact number can vary with timing, so it is noted and only its standing still is checked.
  EXPECT_GT(afterGone, 2);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(bus.players().empty());
  EXPECT_EQ(listings.settled(queue_), afterGone) << "the bus was asked again once the player had gone";
}

TEST_F(MprisBusTest, ALocalTrackBringsItsCoverAndSideCarLyrics) {
  std::string cover = scratch_ / "cover.png";
  // No alpha channel here, so the last byte of the fill colour plays no part and the colour is
  // 0x20, 0x80, 0xE0.
  GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 24, 24);
  gdk_pixbuf_fill(p, 0x2080E0FF);
  gdk_pixbuf_save(p, cover.c_str(), "png", nullptr, nullptr);
  g_object_unref(p);
  // Named after the track file below, whose Ma%20piste.flac decodes to Ma piste.flac; the
  // extension is then replaced.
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
  // Opening it for reading blocks while nobody writes, so a plain read of this cover would hang
  // the poll.
  std::string fifo = scratch_ / "tube";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  scratch_.write("power/BAT0/type", "Battery\n");
  scratch_.write("power/BAT0/capacity", "80\n");
  scratch_.write("power/AC/type", "Mains\n");
  scratch_.write("power/AC/online", "0\n");
  // Set before make, so that the battery is read from the scratch folder and the test can change
  // it.
  platform_.power = std::make_shared<SysfsPowerSupply>(scratch_ / "power");
  struct Case {
    const char* name;
    std::string cover;
  };
  const Case cases[] = {{"a FIFO", "file://" + fifo}, {"an endless device", "file:///dev/zero"}};
  // Runs on through both cases: the first goes from 80 to 73, the second from 73 to 66, so a
  // reading left over from the poll before would be noticed.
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
    // Enough time for the battery to be polled again; the cover that never ended must not hold it
    // back.
    queue_.advance(20s);
    drain();
    EXPECT_EQ(*data->battery, (BatteryInfo{level, true}));
    scratch_.write("power/AC/online", "0\n");
    // Ends this SystemData while its player is still on the bus, so the next case starts with one
    // of its own.
    data_.reset();
  }
}

}  // namespace
}  // namespace brim
