/*
 * Checks the AppleScript text built for the Music and Spotify players, the parsing of what comes
 * back, and the values SystemData publishes from it. The plain tests call the building and parsing
 * functions directly with tables of cases. The fixture tests put a shell script in place of
 * osascript, which logs its arguments and prints a reply file. There a test writes the reply,
 * creates and starts the data object, drains the queue and compares the published values; for a
 * later poll it writes a new reply first, then advances the queue's clock by 2 s and drains again.
 */
#include "system/AppleScriptPlayers.h"

#include "system/SystemFixture.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace brim {
namespace {

using namespace std::chrono_literals;
using test::readFile;

// The search resumes after the inserted text, so a replacement that contains what does not loop.
// An empty what would never end.
std::string replaceAll(std::string s, const std::string& what, const std::string& with) {
  for (auto p = s.find(what); p != std::string::npos; p = s.find(what, p + with.size())) s.replace(p, what.size(), with);
  return s;
}

// The now-playing script as the players expect it, word for word.
const char* kMusicBlock = R"(if (running of application "Music") then
  tell application "Music"
    try
      if player state is not stopped then
        set pos to 0
        set dur to 0
        set artFlag to ""
        set loc to ""
        try
          set loc to POSIX path of (get location of current track)
        end try
        try
          set pos to player position
          set dur to duration of current track
        end try
        try
          if exists (artwork 1 of current track) then
            set artData to raw data of artwork 1 of current track
            set f to open for access (POSIX file "ART") with write permission
            set eof of f to 0
            write artData to f
            close access f
            set artFlag to "local:ART"
          end if
        end try
        set out to (player state as string) & "||" & (name of current track) & "||" & (artist of current track) & "||Music||" & pos & "||" & dur & "||" & artFlag & "||" & loc
      end if
    end try
  end tell
end if)";

// The test on out lets Music win when both players run; without it this block would overwrite the
// Music record. Spotify gives the duration in milliseconds, hence the division by 1000. The record
// has seven fields, with no file path at the end.
const char* kSpotifyBlock = R"(if out is "none" and (running of application "Spotify") then
  tell application "Spotify"
    try
      set pos to 0
      set dur to 0
      set artUrl to ""
      try
        set pos to player position
        set dur to (duration of current track) / 1000
      end try
      try
        set artUrl to artwork url of current track
      end try
      set out to (player state as string) & "||" & (name of current track) & "||" & (artist of current track) & "||Spotify||" & pos & "||" & dur & "||" & artUrl
    end try
  end tell
end if)";

TEST(AppleScriptPlayers, MusicScriptHasABlockPerInstalledPlayer) {
  // The search minds case, so it fills the two places that say ART, the file to write and the
  // local: flag, and leaves names such as artData and artFlag alone.
  std::string music = replaceAll(kMusicBlock, "ART", "/run/user/1000/brimlet/vey_art.jpg");
  struct Case {
    bool music, spotify;
    std::string expected;
  };
  // The texts are compared whole, so spacing and line feeds count too. With no player the script
  // still returns none, and with both the Music block must come first, because the Spotify block
  // looks at what it left in out.
  const Case cases[] = {
      {false, false, "set out to \"none\"\nreturn out"},
      {true, false, "set out to \"none\"\n" + music + "\nreturn out"},
      {false, true, "set out to \"none\"\n" + std::string(kSpotifyBlock) + "\nreturn out"},
      {true, true, "set out to \"none\"\n" + music + "\n" + kSpotifyBlock + "\nreturn out"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.music) + std::to_string(c.spotify));
    EXPECT_EQ(SystemData::buildMusicScript(c.music, c.spotify, "/run/user/1000/brimlet/vey_art.jpg"), c.expected);
  }
}

// The scripted player installed, as a card with no track names it.
TEST(AppleScriptPlayers, TheNamesOfTheInstalledPlayers) {
  struct Case {
    const char* name;
    std::vector<std::string> installed;
    std::string expected;
  };
  const Case cases[] = {
      {"none", {}, ""},
      {"Music", {"com.apple.Music"}, "Musique"},
      {"Spotify", {"com.spotify.client"}, "Spotify"},
      {"both: Music", {"com.apple.Music", "com.spotify.client"}, "Musique"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto installed = std::make_shared<FakeMediaPlayers>();
    installed->desktopEntries = c.installed;
    // The interpreter path does not exist: the name must come from the desktop entries, without
    // running a script. With both players installed Music is the one named.
    AppleScriptPlayers players("/nonexistent/osascript", "/tmp/art.jpg", installed);
    EXPECT_EQ(players.playersName(), c.expected);
  }
}

// The else if means a command goes to one player at most, Music first when both run. Unlike the
// now-playing script, this one is empty when no player is installed.
TEST(AppleScriptPlayers, ControlScript) {
  struct Case {
    bool music, spotify;
    std::string expected;
  };
  const Case cases[] = {
      {false, false, ""},
      {true, false, "if (running of application \"Music\") then\n  tell application \"Music\" to playpause\nend if"},
      {false, true,
       "if (running of application \"Spotify\") then\n  tell application \"Spotify\" to playpause\nend if"},
      {true, true,
       "if (running of application \"Music\") then\n  tell application \"Music\" to playpause\n"
       "else if (running of application \"Spotify\") then\n  tell application \"Spotify\" to playpause\nend if"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.music) + std::to_string(c.spotify));
    EXPECT_EQ(AppleScriptPlayers::buildControlScript(c.music, c.spotify, "playpause"), c.expected);
  }
}

// A comma counts as the decimal sign because AppleScript writes numbers the way the user's region
// does. The whole text has to be a number: 12.5s gives 0, not 12.5, and so do inf and a text with
// two commas. Leading blanks are skipped.
TEST(AppleScriptPlayers, NumberRule) {
  struct Case {
    const char* text;
    double expected;
  };
  const Case cases[] = {{"12.5", 12.5}, {"12,5", 12.5}, {" \t215 ", 215},  {"abc", 0},   {"", 0},
                        {"1e3", 1000},  {"12.5s", 0},   {"inf", 0},        {"-3", -3},   {"1,234,5", 0}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(AppleScriptPlayers::readNumber(c.text), c.expected);
  }
}

// Fields are split at double bars in the order state, title, artist, player, position, duration,
// artwork, file. Six are enough for a track. Fewer make the reply unreadable, which is kept apart
// from nothing, the answer for none, blank output or no output.
TEST(AppleScriptPlayers, ReplyRecords) {
  using Kind = PlayerReply::Kind;
  struct Case {
    const char* name;
    std::optional<std::string> output;
    Kind kind;
    MusicInfo info;
    std::string file;
  };
  // In the case with bars inside a title, the text Music lands in the position field and reads as
  // 0, 1 becomes the duration, 2 is no artwork source, x is taken as the file and y is dropped.
  // The music record shows that the file is trimmed, while the last case shows that title and
  // artist are not.
  const Case cases[] = {
      {"runner gave nothing", std::nullopt, Kind::nothing, {}, ""},
      {"none with line feeds", "\n none\n", Kind::nothing, {}, ""},
      {"empty", "  \n", Kind::nothing, {}, ""},
      {"five fields", "playing||T||A||Music||3\n", Kind::unreadable, {}, ""},
      {"six fields", "paused||T||A||Music||3||200", Kind::track, {false, "T", "A", "Music", std::nullopt, 3, 200}, ""},
      {"music record",
       "playing||Titre||Artiste||Music||12,5||215.5||local:/a/vey_art.jpg|| /m/Piste.m4a \n",
       Kind::track,
       {true, "Titre", "Artiste", "Music", ArtworkSource::file("/a/vey_art.jpg"), 12.5, 215.5},
       "/m/Piste.m4a"},
      {"spotify record", "playing||Song||Band||Spotify||1.5||180||https://i.scdn.co/x", Kind::track,
       {true, "Song", "Band", "Spotify", ArtworkSource::url("https://i.scdn.co/x"), 1.5, 180}, ""},
      {"bars inside a title shift the fields", "playing||A||B||C||Music||1||2||x||y", Kind::track,
       {true, "A", "B", "C", std::nullopt, 0, 1}, "x"},
      {"fields kept untrimmed", "playing|| T || A ||Music||0||0", Kind::track, {true, " T ", " A ", "Music", std::nullopt, 0, 0},
       ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = AppleScriptPlayers::parseReply(c.output);
    EXPECT_EQ(r.kind, c.kind);
    // Info and file are compared for tracks only.
    if (c.kind != Kind::track) continue;
    EXPECT_EQ(r.info, c.info);
    EXPECT_EQ(r.file, c.file);
  }
}

// Fills the picture with one colour, given as 0xRRGGBBAA, so that a test can work out the accent
// exactly. The data is PNG whatever the path's extension says.
void writeCover(const std::string& path, guint32 rgba, int size = 32) {
  GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, size, size);
  gdk_pixbuf_fill(p, rgba);
  gdk_pixbuf_save(p, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(p);
}

// A fake osascript: logs its arguments, answers with the reply file.
class FakeOsascriptTest : public test::SystemFixture {
 protected:
  FakeOsascriptTest() {
    reply_ = scratch_ / "reply";
    log_ = scratch_ / "script";
    calls_ = scratch_ / "calls";
    // The flag and the script text are overwritten by each run, so they show the last call, while
    // calls gains a line per run. printf adds no line feed, which lets tests compare the text
    // exactly. The paths go into the shell text unquoted, so they must hold no blanks.
    settings_.appleScriptInterpreter = scratch_.script(
        "osascript", "printf '%s' \"$1\" > " + scratch_ / "flag" + "\nprintf '%s' \"$2\" > " + log_ +
                         "\necho x >> " + calls_ + "\ncat " + reply_ + "\n");
    // Both players are installed by default, so the scripts the tests see contain both blocks.
    players_->setEntries({"com.apple.Music", "com.spotify.client"});
  }
  // The fake interpreter reads this file on each run, so a new text takes effect with the next
  // poll.
  void reply(const std::string& text) { scratch_.write("reply", text); }
  std::string art() const { return settings_.artworkPath; }

  std::string reply_, log_, calls_;
};

TEST_F(FakeOsascriptTest, MusicRecordBecomesMusicWithArtworkAccentAndSideCarLyrics) {
  std::string track = scratch_ / "Piste.m4a";
  // Same folder and same stem as the track: that is how the lyrics are found, from the file path
  // in the record's last field.
  scratch_.write("Piste.lrc", "[00:01.00]Un\n[00:02.50]Deux\n");
  writeCover(art(), 0xC86432FF);  // (200, 100, 50)
  reply("playing||Titre||Artiste||Music||12,5||215.5||local:" + art() + "||" + track + "\n");
  auto data = make();
  std::vector<std::string> order;
  auto s1 = data->music.observe([&](auto&) { order.push_back("music"); });
  auto s2 = data->lyrics.observe([&](auto& l) { order.push_back(l.empty() ? "lyrics cleared" : "lyrics"); });
  auto s3 = data->artwork.observe([&](auto& a) { order.push_back(a ? "artwork" : "artwork cleared"); });
  data->start();
  drain();

  EXPECT_EQ(readFile(scratch_ / "flag"), "-e");
  EXPECT_EQ(readFile(log_), "set out to \"none\"\n" + replaceAll(kMusicBlock, "ART", art()) + "\n" + kSpotifyBlock +
                                "\nreturn out");
  EXPECT_EQ(*data->music, (MusicInfo{true, "Titre", "Artiste", "Music", ArtworkSource::file(art()), 12.5, 215.5}));
  EXPECT_EQ(*data->positionSampledAt, queue_.wallNow());
  EXPECT_EQ(data->lastArtKey(), "Artiste|Titre");
  ASSERT_TRUE(*data->artwork);
  EXPECT_EQ((*data->artwork)->width(), 32);
  // The cover is one flat colour, so the accent is 0xC8, 0x64 and 0x32, that is 200, 100 and 50,
  // each over 255.
  EXPECT_EQ(*data->accent, (SrgbColor{200 / 255.0, 100 / 255.0, 50 / 255.0, 1}));
  EXPECT_EQ(*data->lyrics, (std::vector<LyricLine>{{1, "Un"}, {2.5, "Deux"}}));
  // Nothing to clear yet: only values that change are published.
  EXPECT_EQ(order, (std::vector<std::string>{"music", "artwork", "lyrics"}));

  // The same track again, 2 s further on as extrapolated: nothing is
  // published and no new lookup starts.
  order.clear();
  // The first sample was 12.5 and 2 s have passed, so the 14,5 in the reply is just what was
  // expected. The stored position therefore stays 12.5 and goes on being read together with this
  // older sample time.
  auto sampled = *data->positionSampledAt;
  reply("playing||Titre||Artiste||Music||14,5||215.5||local:" + art() + "||" + track + "\n");
  queue_.advance(2s);
  drain();
  EXPECT_EQ(order, std::vector<std::string>{});
  EXPECT_EQ(*data->positionSampledAt, sampled);
  EXPECT_EQ((*data->music)->position, 12.5);

  // Another track: the new record, then the clears, then the lookups.
  reply("playing||Autre||Artiste||Music||0||100||local:" + art() + "||" + track + "\n");
  queue_.advance(2s);
  drain();
  // The artist, cover path and lyrics file are the same as before. The new title is enough to have
  // both cleared and looked up again.
  EXPECT_EQ(order, (std::vector<std::string>{"music", "lyrics cleared", "artwork cleared", "artwork", "lyrics"}));
}

TEST_F(FakeOsascriptTest, ALocalCoverOtherThanOurFileIsRefused) {
  std::string elsewhere = scratch_ / "elsewhere.png";
  writeCover(elsewhere, 0xC86432FF);
  // Our own file exists too, in another colour, so falling back to it would show in the artwork
  // and the accent.
  writeCover(art(), 0x3264C8FF);
  reply("playing||Titre||Artiste||Music||1||200||local:" + elsewhere + "||");
  auto data = make();
  data->start();
  drain();
  // The condition is never true: this runs the loop for 0.2 s to give a late lookup the time to
  // show itself.
  queue_.runUntil([&] { return false; }, 0.2s);
  ASSERT_TRUE(data->music->has_value());
  EXPECT_FALSE(*data->artwork);
  EXPECT_EQ(*data->accent, SystemData::kDefaultAccent);
  // A refused cover must not lead to a search on the web either.
  for (auto& r : server_.received()) EXPECT_EQ(r.path.find("/itunes"), std::string::npos) << r.path;
}

TEST_F(FakeOsascriptTest, SpotifyRecord) {
  reply("paused||Song||Band||Spotify||3||180||https://i.example/cover.jpg\n");
  auto data = make();
  data->start();
  drain();
  EXPECT_EQ(*data->music, (MusicInfo{false, "Song", "Band", "Spotify", ArtworkSource::url("https://i.example/cover.jpg"), 3, 180}));
}

TEST_F(FakeOsascriptTest, NoneClearsMusicAndArtworkButKeepsLyrics) {
  std::string track = scratch_ / "Piste.mp3";
  scratch_.write("Piste.lrc", "[00:01.00]Un\n");
  writeCover(art(), 0x3264C8FF);
  reply("playing||Titre||Artiste||Music||1||200||local:" + art() + "||" + track);
  auto data = make();
  data->start();
  drain();
  ASSERT_TRUE(data->music->has_value());
  // The lyrics have to be there first, or finding them kept after none would prove nothing.
  ASSERT_FALSE(data->lyrics->empty());
  auto sampled = *data->positionSampledAt;

  reply("\nnone\n");
  queue_.advance(2s);
  drain();
  EXPECT_FALSE(data->music->has_value());
  EXPECT_FALSE(*data->artwork);
  EXPECT_FALSE(data->lyrics->empty());
  // None carries no position, so the sample time stays that of the last track.
  EXPECT_EQ(*data->positionSampledAt, sampled);

  // The same track back: its artwork is looked up again.
  reply("playing||Titre||Artiste||Music||5||200||local:" + art() + "||" + track);
  queue_.advance(2s);
  drain();
  // Title and artist match the earlier record, yet having shown this track before must not stop
  // the lookup, since the artwork was cleared in between.
  EXPECT_TRUE(*data->artwork);
}

// Five fields are unreadable, and an unreadable reply leaves the last track in place, where none
// would clear it.
TEST_F(FakeOsascriptTest, ShortRecordChangesNothing) {
  reply("playing||Titre||Artiste||Music||1||200||||");
  auto data = make();
  data->start();
  drain();
  auto before = *data->music;
  ASSERT_TRUE(before.has_value());
  // Counted as well as compared: publishing an equal value again would pass the comparison but
  // still wake the observers.
  int assignments = 0;
  auto sub = data->music.observe([&](auto&) { ++assignments; });
  reply("playing||Autre||X||Music||3");
  queue_.advance(2s);
  drain();
  EXPECT_EQ(assignments, 0);
  EXPECT_EQ(*data->music, before);
}

TEST_F(FakeOsascriptTest, AScriptPastTheLimitCountsAsNothingPlaying) {
  // The shell writes its own process id before it sleeps, so the test can look for that process
  // afterwards.
  settings_.appleScriptInterpreter = scratch_.script("slow", "echo $$ > " + scratch_ / "pid" + "\nsleep 30\n");
  auto data = make();
  // Set by hand so that the change to nothing playing can be seen; the script never gives a
  // record.
  data->music = MusicInfo{true, "Old", "Band", "Music", std::nullopt, 1, 2};
  auto start = std::chrono::steady_clock::now();
  data->start();
  ASSERT_TRUE(queue_.runUntil([&] { return !data->music->has_value(); }));
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Real time, not the queue's clock: the script must get its full 4 s, and the result must not
  // wait for the 30 s sleep.
  EXPECT_GE(took, 4.0);
  EXPECT_LT(took, 4.5);
  long pid = std::stol(readFile(scratch_ / "pid"));
  // A killed process keeps its /proc entry until its parent waits for it, so a missing entry shows
  // that it was both ended and reaped.
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid))) << "the killed script was not reaped";
}

TEST_F(FakeOsascriptTest, LargeOutputComesBackWhole) {
  // 204800 bytes are more than a Linux pipe holds by default, 65536. The script would block on
  // writing if its output were read only after its exit.
  std::string big(200 * 1024, 'a');
  scratch_.write("reply", big);
  // Cleared first, so that the interpreter used below can only be the one start() sets.
  SystemData::setAppleScriptInterpreter("");
  auto data = make();
  data->start();  // its interpreter becomes the process's
  // Lets the first poll finish, or its script could overwrite the log checked below.
  drain();
  EXPECT_EQ(SystemData::runAppleScript("return 1", 4s), big);
  EXPECT_EQ(readFile(log_), "return 1");
  // The interpreter is shared by the whole process, so it is also reset for the tests that follow.
  // Without one, a run gives no value at all.
  SystemData::setAppleScriptInterpreter("");
  EXPECT_EQ(SystemData::runAppleScript("return 1", 4s), std::nullopt);
}

TEST_F(FakeOsascriptTest, TransportCommandsReachThePlayersScript) {
  reply("");
  // Not started, so no poll writes to the log and what appears there comes from controlMusic().
  auto data = make();
  struct Case {
    const char* command;
    bool sent;
  };
  const Case cases[] = {{"previous track", true}, {"playpause", true}, {"next track", true},
                        {"play", true},           {"pause", true},     {"quit", false}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.command);
    // Removed before each command, or the text of the one before would count as an arrival.
    std::filesystem::remove(log_);
    data->controlMusic(c.command);
    // The shell creates the file before printf fills it, so existence alone is not enough. The
    // refused command, quit, gets a short wait because that wait always runs to its end.
    bool arrived = queue_.runUntil([&] { return std::filesystem::exists(log_) && !readFile(log_).empty(); },
                                   c.sent ? 10s : 0.3s);
    EXPECT_EQ(arrived, c.sent);
    if (!c.sent) continue;
    EXPECT_EQ(readFile(log_), AppleScriptPlayers::buildControlScript(true, true, c.command));
  }
}

}  // namespace
}  // namespace brim
