/*
 * Checks the player on the home tab at two levels: its calculations, called directly on a player
 * built from the model, and its drawing, inside the island or in a small host of its own. The
 * playing position is never stored as it moves: it is derived from the last sampled position, the
 * time of that sample and the current time. Tests therefore set both through play(), and virtual
 * time moves the track on. The lyric line, the date of its next change and the progress bar all
 * follow from that position.
 */
#include "IslandFixture.h"
#include "TreeProbe.h"

#include "island/views/MusicPlayer.h"

#include <cmath>
#include <limits>

using namespace brim;
using namespace brim::test;
using namespace brim::ui;

namespace {

// Hides the view class of the same name inside this namespace, which is why the view is written
// brim::MusicPlayer throughout.
struct MusicPlayer : IslandFixture {
  void play(double position, double duration, bool playing = true) {
    model->data.music = MusicInfo{playing, "Titre", "Artiste", "Spotify", std::nullopt, position, duration};
    // Has to be stamped with the position: an older stamp would add the time since then to a
    // playing track.
    model->data.positionSampledAt = queue.wallNow();
  }
  // The player over the model's track, as the home tab builds it.
  brim::MusicPlayer player() {
    // Reads the model at each call, so a test changes the model and calls player() again rather
    // than keeping one.
    return brim::MusicPlayer({*model->data.music, *model->data.lyrics, *model->data.positionSampledAt, view->accent(),
                              std::nullopt, [](const std::string&) {}});
  }
  void lyrics() {
    // Two lines share 20 s on purpose: the later one wins, so "Deux" can be the next line but is
    // never the current one.
    model->data.lyrics = std::vector<LyricLine>{{12.0, "Premier"}, {20.0, "Deux"}, {20.0, "Deux bis"}, {30.0, "Fin"}};
  }
};

TEST(TimeStr, MinutesAndTwoDigitSeconds) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double s;
    const char* text;
  };
  // Seconds are cut down, and minutes run on past an hour: 3,725 s is 62:05. Negative and
  // non-finite times give 0:00. Huge ones stop at 10^12 s, which is 16,666,666,666 min 40 s, so
  // the conversion to whole numbers can't overflow.
  const Case cases[] = {{0, "0:00"},       {59.9, "0:59"},      {60, "1:00"},      {605, "10:05"},
                        {3725, "62:05"},   {-3, "0:00"},        {-0.5, "0:00"},    {NAN, "0:00"},
                        {-inf, "0:00"},    {inf, "0:00"}, {1e300, "16666666666:40"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s);
    EXPECT_EQ(brim::MusicPlayer::timeStr(c.s), c.text);
  }
}

TEST_F(MusicPlayer, CurrentLyricIndex) {
  lyrics();
  struct Case {
    double t;
    int index;
  };
  // The current line is the last one whose time is at most 0.2 s ahead, and -1 means none yet. At
  // 11.79 s the line at 12 s is still too far off, at 11.8 s it is current; at 19.8 s the index
  // goes from 0 straight to 2.
  const Case cases[] = {{0, -1}, {11.79, -1}, {11.8, 0}, {19.7, 0}, {19.8, 2}, {29.9, 3}, {500, 3}, {NAN, -1}, {-5, -1}};
  for (const Case& c : cases) EXPECT_EQ(player().currentLyric(c.t), c.index) << c.t;
  model->data.lyrics = std::vector<LyricLine>{};
  // Without any line there is no index, however late the position.
  EXPECT_EQ(player().currentLyric(100), -1);
}

TEST_F(MusicPlayer, LivePositionExtrapolatesWhilePlaying) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    bool playing;
    double position, duration, later, expected;
  };
  // While playing, the time since the sample is added and the sum capped at the duration: 195 + 10
  // gives 200. The cap needs a finite duration above zero. A non-finite position counts as 0, so
  // ten seconds later it is 10, and a date before the sample moves the position back.
  const Case cases[] = {
      {"paused, sampled 10 s ago", false, 42, 200, 10, 42},
      {"playing, sampled 10 s ago", true, 42, 200, 10, 52},
      {"capped at the duration", true, 195, 200, 10, 200},
      {"no duration: no cap", true, 195, 0, 10, 205},
      {"a date before the sample", true, 42, 200, -2, 40},
      {"non-finite position", true, NAN, 200, 10, 10},
      {"infinite duration is no duration", true, 5, inf, 1, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    play(c.position, c.duration, c.playing);
    // The conversion to the clock's own unit can lose a fraction, hence the small tolerance below.
    const WallTime now = queue.wallNow() + std::chrono::duration_cast<WallTime::duration>(Seconds(c.later));
    EXPECT_NEAR(player().livePosition(now), c.expected, 1e-6);
  }
  model->data.music = std::nullopt;
  EXPECT_EQ(player().livePosition(queue.wallNow()), 0);
}

TEST_F(MusicPlayer, LyricLinesFollowThePosition) {
  lyrics();
  model->island.expanded = true;
  play(0, 200, false);
  // Paused tracks leave the home; the player shows while playing: drive the
  // position by the sample instead.
  play(0, 200, true);
  auto h = host();
  struct Case {
    double position;
    const char* current;
    const char* next;
  };
  // Before the first line a note stands in for the current one; after the last, the next line is a
  // single space. At 11.8 s the next line is "Deux" by its place in the list, although it will be
  // passed over.
  const Case cases[] = {{0, "♪", "Premier"},  {11.7, "♪", "Premier"}, {11.8, "Premier", "Deux"},
                        {25, "Deux bis", "Fin"}, {45, "Fin", " "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    play(c.position, 200, true);
    // Let the lines' transitions settle, holding the position where it is.
    for (int i = 0; i < 30; ++i) {
      // Each pass moves the clock by 0.05 s and then the stamp is renewed, so the position never
      // strays further than that. The case at 11.7 s reaches 11.75 s at most, short of the change
      // at 11.8 s, while the transitions get 1.5 s in all.
      model->data.positionSampledAt = queue.wallNow();
      settle(*h, 0.05);
    }
    EXPECT_EQ(textOf(h->find("lyric.current")), c.current);
    EXPECT_EQ(textOf(h->find("lyric.next")), c.next);
    EXPECT_EQ(firstText(h->find("lyric.current"))->style().font.size, 15);
    EXPECT_EQ(firstText(h->find("lyric.next"))->style().font.size, 11.5);
  }
}

TEST_F(MusicPlayer, NextLyricChange) {
  // Lines at 12, 20, 20 and 30 s, each current 0.2 s early.
  lyrics();
  struct Case {
    const char* name;
    double position, duration;
    bool playing;
    std::optional<double> wait;  // seconds until the current line changes
  };
  // From 10 s the first change is at 11.8 s, so the wait is 1.8 s; from 12 s it is at 19.8 s, so
  // 7.8 s. At 19.9 s both lines at 20 s have been passed and the wait runs to 29.8 s. There is no
  // date after the last line, when paused, or when the track ends first: at 25 s it never reaches
  // 29.8 s.
  const Case cases[] = {
      {"before the first line", 10, 200, true, 1.8},
      {"on the first line", 12, 200, true, 7.8},
      {"two lines at once count as one change", 19.9, 200, true, 9.9},
      {"the last line", 29.9, 200, true, std::nullopt},
      {"paused", 10, 200, false, std::nullopt},
      {"a line past the end of the track", 21, 25, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    play(c.position, c.duration, c.playing);
    const WallTime now = queue.wallNow();
    const auto next = player().nextLyricChange(now);
    ASSERT_EQ(next.has_value(), c.wait.has_value());
    if (!next) continue;
    EXPECT_NEAR(std::chrono::duration<double>(*next - now).count(), *c.wait, 1e-6);
    // The line changes there: just after that date, not just before.
    const double p = player().livePosition(*next);
    // The microsecond makes up for rounding in the date, which could leave the position just short
    // of the change.
    EXPECT_NE(player().currentLyric(p + 1e-6), player().currentLyric(c.position));
    EXPECT_EQ(player().currentLyric(p - 0.01), player().currentLyric(c.position));
  }
}

TEST_F(MusicPlayer, LyricsWakeTheIslandOnlyAtALineChange) {
  // Between two lines only the progress bar's ticks (every 0.5 s: ten in
  // five seconds) build the island, with the odd poll; ticking every 0.25 s
  // the lyrics would make it twenty.
  lyrics();
  model->island.expanded = true;
  play(12.5, 200, true);
  auto h = host();
  // Keeps the builds of the island's opening out of the count and brings the track to 13.5 s.
  settle(*h, 1);
  const int before = h->host().builds();
  settle(*h, 5);  // 13.5 s to 18.5 s: no line changes
  // Ten builds are expected; the upper bound leaves room for polls but not for twenty. The lower
  // one makes sure the progress bar still ticks.
  EXPECT_LE(h->host().builds() - before, 14);
  EXPECT_GE(h->host().builds() - before, 9);
  EXPECT_EQ(textOf(h->find("lyric.current")), "Premier");
}

TEST_F(MusicPlayer, LyricsFollowTheClockBetweenPolls) {
  lyrics();
  model->island.expanded = true;
  play(10, 200, true);
  auto h = host();
  settle(*h, 0.5);
  EXPECT_EQ(textOf(h->find("lyric.current")), "♪");
  // 3.5 s later (no new poll): 13.5 s into the track, the old lines gone.
  settle(*h, 3.0);
  // The line changed at 11.8 s, 1.7 s before this, so the outgoing texts have finished their
  // transition. One still leaving would appear in this list.
  EXPECT_EQ(allTexts(h->find("lyrics")), "Premier|Deux");
}

// The test sets no lyrics, so the equalizer takes their place.
TEST_F(MusicPlayer, NoLyricsShowsTheEqualizer) {
  model->island.expanded = true;
  play(10, 200, true);
  auto h = host();
  settle(*h, 1);
  EXPECT_EQ(h->count("lyrics.equalizer"), 1);
  EXPECT_EQ(h->count("lyrics"), 0);
  EXPECT_EQ(textOf(h->find("player.title")), "Titre");
  EXPECT_EQ(textOf(h->find("player.artist")), "Artiste");
  // The artwork placeholder: 92 points, left of the texts.
  Rect art = h->frame("artwork.placeholder");
  EXPECT_EQ(art.size(), (Size{92, 92}));
  // The expanded island is 480 points wide in a 600-point host, so its left edge is at 60 and the
  // artwork starts at 78.
  EXPECT_NEAR(art.x, islandX(480) + 18, 0.01);
}

// The tracks are paused, so the position stays at its sample. Remaining time stops at zero but
// keeps its minus sign, and without a duration the bar stays empty while the elapsed time still
// shows.
TEST_F(MusicPlayer, ScrubberTimesAndFill) {
  model->data.accent = SrgbColor{1.0, 0.5, 0.0, 1.0};
  struct Case {
    const char* name;
    std::optional<MusicInfo> music;
    const char* elapsed;
    const char* remaining;
    double fraction;
  };
  const Case cases[] = {
      {"no track", std::nullopt, "0:00", "-0:00", 0},
      {"half way", MusicInfo{false, "t", "a", "Music", std::nullopt, 100, 200}, "1:40", "-1:40", 0.5},
      {"no duration", MusicInfo{false, "t", "a", "Music", std::nullopt, 75, 0}, "1:15", "-0:00", 0},
      {"past the end", MusicInfo{false, "t", "a", "Music", std::nullopt, 300, 200}, "3:20", "-0:00", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model->data.music = c.music;
    model->data.positionSampledAt = queue.wallNow();
    const WallTime now = queue.wallNow();
    TestHost h([&](BuildContext&) { return player().playerScrubber(now).frame(200, 30); }, {200, 30}, 2);
    const Bitmap& b = h.render();
    EXPECT_EQ(textOf(h.find("time.elapsed")), c.elapsed);
    EXPECT_EQ(textOf(h.find("time.remaining")), c.remaining);
    Rect bar = h.frame("scrubber.bar");
    ASSERT_EQ(bar.height, 4);
    const double y = bar.y + 2;
    // The accent set above, with its green of 0.5 drawn as about 128. The unfilled bar is grey, so
    // it can't match.
    auto accentAt = [&](double f) {
      Rgba8 p = b.at({bar.x + bar.width * f, y});
      return p.r > 245 && std::abs(p.g - 128) < 8 && p.b < 10;
    };
    EXPECT_EQ(accentAt(0.1), c.fraction > 0.1);
    EXPECT_EQ(accentAt(0.45), c.fraction > 0.45);
    // The probes at 0.45 and 0.55 lie on either side of the half-way fill; those at 0.1 and 0.95
    // tell an empty bar from a full one.
    EXPECT_EQ(accentAt(0.55), c.fraction > 0.55);
    EXPECT_EQ(accentAt(0.95), c.fraction > 0.95);
    // The track: white at 0.14 where there is no fill.
    if (c.fraction < 0.9) {
      Rgba8 t = b.at({bar.x + bar.width * 0.95, y});
      // This host has nothing behind the bar, so the opacity is read from alpha: 0.14 × 255 is
      // about 36.
      EXPECT_EQ(t.chroma(), 0);
      EXPECT_NEAR(t.a, 36, 4);
    }
  }
}

TEST_F(MusicPlayer, TransportButtonsSendTheirCommands) {
  players->setPlayers({MediaPlayerState{"org.mpris.MediaPlayer2.spotify", "Playing", true, "Titre", {"Artiste"}, 200, 10, "", "", "", "", false}});
  model->island.expanded = true;
  play(10, 200, true);
  auto h = host();
  settle(*h, 1);
  struct Case {
    const char* tag;
    MediaCommand command;
  };
  const Case cases[] = {{"player.previous", MediaCommand::previous}, {"player.playpause", MediaCommand::playPause}, {"player.next", MediaCommand::next}};
  std::size_t expected = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    h->tap(c.tag);
    ++expected;
    // The command isn't sent by the time tap() returns, so the queue runs until the count has
    // grown by one. Checking the last command before that could read the previous button's.
    ASSERT_TRUE(queue.runUntil([&] { return players->sentCommands().size() >= expected; }));
    EXPECT_EQ(players->sentCommands().back().second, c.command);
  }
  // Nothing changes locally: the next poll shows the effect.
  EXPECT_TRUE((*model->data.music)->playing);
}


TEST_F(MusicPlayer, TitleTakesTheRowAndTheArtistKeepsItsBaseline) {
  model->island.expanded = true;
  play(10, 200);
  auto h = host();
  settle(*h, 1);
  RenderCache& cache = h->host().cache();
  Rect title = h->frame("player.title"), artist = h->frame("player.artist");
  EXPECT_NEAR(artist.x, title.maxX() + 6, 0.01);
  // The two fallbacks differ so that two missing baselines fail the test instead of matching each
  // other.
  EXPECT_NEAR(h->find("player.artist")->firstBaseline(cache).value_or(-1), h->find("player.title")->firstBaseline(cache).value_or(-2), 0.01);
  // A long title takes the width the short artist leaves.
  model->data.music = MusicInfo{true, "Une chanson au titre vraiment beaucoup trop long pour la ligne", "Zaz", "Spotify", std::nullopt, 10, 200};
  settle(*h, 0.5);
  title = h->frame("player.title"), artist = h->frame("player.artist");
  EXPECT_GT(title.width, artist.width * 3);
}

}  // namespace
