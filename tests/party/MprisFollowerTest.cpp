// The guest follower driving mpv (with its MPRIS plugin) on a private
// session bus, over a music folder of tagged Ogg files made by GStreamer,
// and a host whose system model follows mpv. mpv plays in real time: the
// tests that compare positions keep the manual queue's clock on real time.
#include "party/MprisPartyPlayer.h"
#include "platform/MediaPlayers.h"

#include "PartyFixture.h"
#include "support/BusPeer.h"
#include "support/Peers.h"
#include "support/Scratch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/Json.h"

namespace brim {
namespace {

using test::PartyFixture;
using test::Scratch;
using Playback = PartyBridge::LocalPlayback;

constexpr const char* kMprisPlugin = "/usr/lib/mpv-mpris/mpris.so";

pid_t spawnQuiet(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  return pid;
}

int runQuiet(const std::vector<std::string>& argv) {
  pid_t pid = spawnQuiet(argv);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One minute of tone (by default) tagged with title and artist.
void makeOgg(const std::string& path, const std::string& title, const std::string& artist, int buffers = 2600) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  ASSERT_EQ(runQuiet({"gst-launch-1.0", "-q", "audiotestsrc", "num-buffers=" + std::to_string(buffers), "!",
                      "audio/x-raw,rate=44100", "!",
                      "taginject", "tags=\"title=\\\"" + title + "\\\",artist=\\\"" + artist + "\\\"\"", "!", "audioconvert", "!",
                      "vorbisenc", "!", "oggmux", "!", "filesink", "location=" + path}),
            0);
}

struct Mpv {
  pid_t pid = -1;
  // file: played from the start, else idle.
  explicit Mpv(const std::string& file = "") {
    std::vector<std::string> argv{"mpv", "--no-config", "--idle=yes", "--no-video", "--ao=null", "--no-terminal",
                                  std::string("--script=") + kMprisPlugin};
    if (!file.empty()) argv.push_back(file);
    pid = spawnQuiet(argv);
  }
  ~Mpv() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

struct MprisFixture {
  Scratch music;
  std::shared_ptr<MprisMediaPlayers> bus = std::make_shared<MprisMediaPlayers>();
  std::shared_ptr<MprisPartyPlayer> player = std::make_shared<MprisPartyPlayer>(bus, music / "Music", [] { return std::string(); });
  PartyFixture f{"", player};

  std::optional<MediaPlayerState> mpv() {
    for (auto& p : bus->players())
      if (p.busName.rfind("org.mpris.MediaPlayer2.mpv", 0) == 0) return p;
    return std::nullopt;
  }
  // What the system model's music poll would publish.
  void pollLocal() {
    auto p = mpv();
    ASSERT_TRUE(p);
    MusicInfo m;
    m.playing = p->status == "Playing";
    m.title = p->title;
    m.position = p->position;
    m.duration = p->length;
    f.data->positionSampledAt = f.queue.wallNow();
    f.data->music = m;
  }
};

bool tools() { return ::access("/usr/bin/mpv", X_OK) == 0 && ::access(kMprisPlugin, R_OK) == 0; }

// A music folder of `count` audio files: "Song" by "Band" (a minute long)
// and, as hard links to one short tagged file, fillers in folders of 200.
void makeLibrary(const std::filesystem::path& scratch, const std::filesystem::path& folder, int count) {
  makeOgg(folder / "song.ogg", "Song", "Band");
  const auto filler = scratch / "filler.ogg";
  makeOgg(filler, "Filler", "Nobody", 4);
  for (int i = 1; i < count; ++i) {
    const auto dir = folder / ("f" + std::to_string(i / 200));
    if (i % 200 == 0 || i == 1) std::filesystem::create_directories(dir);
    std::filesystem::create_hard_link(filler, dir / (std::to_string(i) + ".ogg"));
  }
}

// Runs the queue with its clock on real time, in slices of 20 ms, until
// pred holds (looked at between slices) or limit passes.
bool runReal(ManualQueue& q, const std::function<bool()>& pred, Seconds limit) {
  auto last = std::chrono::steady_clock::now();
  const auto end = last + std::chrono::duration_cast<std::chrono::steady_clock::duration>(limit);
  for (;;) {
    q.runUntil([] { return false; }, Seconds{0.02});
    const auto now = std::chrono::steady_clock::now();
    q.advance(Seconds(now - last));
    last = now;
    if (pred()) return true;
    if (now >= end) return false;
  }
}

Seconds since(std::chrono::steady_clock::time_point t) { return std::chrono::steady_clock::now() - t; }

// The calling thread's seconds on a CPU and waiting in a run queue, and the
// times it gave up its CPU to wait (blocked on a lock, a sleep, a read), as
// the scheduler counts them.
struct SchedTimes {
  double run = 0;
  double queued = 0;
  long long blocks = 0;
};
SchedTimes schedTimes() {
  SchedTimes t;
  std::ifstream stat("/proc/thread-self/schedstat");
  long long run = 0, queued = 0;
  stat >> run >> queued;
  t.run = run / 1e9;
  t.queued = queued / 1e9;
  std::ifstream status("/proc/thread-self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) t.blocks = std::stoll(line.substr(24));
  return t;
}

TEST(MprisFollower, PlaysTheHostsTrackPausesAndCorrectsDrift) {
  BRIM_NEEDS_BUS();
  BRIM_NEEDS_PEER(tools(), "mpv with its MPRIS plugin");
  MprisFixture m;
  makeOgg(m.music / "Music/a/song.ogg", "Song", "Band");
  makeOgg(m.music / "Music/b/other.ogg", "Song", "Someone");
  Mpv mpv;
  ASSERT_TRUE(m.f.queue.runUntil([&] { return m.mpv().has_value(); }));

  m.f.enterAsGuest();
  const auto sent = std::chrono::steady_clock::now();
  m.f.remote(R"({"track":"Song","artist":"Band","state":"playing","position":20,"duration":60})");
  ASSERT_TRUE(m.f.queue.runUntil([&] { return m.f.bridge->syncBusy() == 0 && !m.f.bridge->scanning(); }));
  m.f.queue.runPending();
  EXPECT_EQ(*m.f.bridge->playback, Playback::synced);
  auto playing = m.mpv();
  ASSERT_TRUE(playing);
  EXPECT_EQ(playing->url, "file://" + m.music / "Music/a/song.ogg") << "the artist picks among equal titles";
  // Started a second ahead of the host, at 21 s, and playing on since: on a
  // busy machine the start itself may take seconds, which the track plays on.
  const double played = Seconds(std::chrono::steady_clock::now() - sent).count();
  ASSERT_TRUE(m.f.queue.runUntil([&] { return m.mpv() && m.mpv()->position >= 20 && m.mpv()->position <= 22 + played; }, Seconds{3}))
      << "at " << m.mpv()->position << " after " << played << " s";

  // The host pauses.
  ASSERT_TRUE(m.f.queue.runUntil([&] { return m.mpv() && m.mpv()->status == "Playing"; }));
  m.pollLocal();
  m.f.remote(R"({"track":"Song","artist":"Band","state":"paused","position":21,"duration":60})");
  ASSERT_TRUE(m.f.queue.runUntil([&] { return m.f.bridge->syncBusy() == 0 && !m.f.bridge->scanning(); }));
  ASSERT_TRUE(m.f.queue.runUntil([&] { return m.mpv() && m.mpv()->status == "Paused"; }));

  // Ten seconds apart: moved to the host.
  m.pollLocal();
  m.f.remote(R"({"track":"Song","artist":"Band","state":"paused","position":31,"duration":60})");
  ASSERT_TRUE(m.f.queue.runUntil([&] { return m.f.bridge->syncBusy() == 0 && !m.f.bridge->scanning(); }));
  ASSERT_TRUE(m.f.queue.runUntil([&] { return m.mpv() && std::abs(m.mpv()->position - 31.4) < 1; }));

  // A title nobody here has.
  m.f.remote(R"({"track":"Nowhere","artist":"Band","state":"playing","position":3})");
  ASSERT_TRUE(m.f.queue.runUntil([&] { return m.f.bridge->syncBusy() == 0 && !m.f.bridge->scanning(); }));
  m.f.queue.runPending();
  EXPECT_EQ(*m.f.bridge->playback, Playback::missing);
}

// A player as mpv can be just after an open: it says "Stopped" while it
// plays, a pause shows only a couple of looks later, and a play sent before
// that pause shows leaves the status as it was.
class LateStatusPlayer final : public MediaPlayers {
 public:
  static constexpr const char* kName = "org.mpris.MediaPlayer2.late";
  std::vector<MediaPlayerState> players() override {
    std::lock_guard lock(mutex_);
    if (pauseAsked_ && !pauseShown_ && ++looksSincePause_ >= 2) {
      pauseShown_ = true;
      state_.status = "Paused";
    }
    return {state_};
  }
  bool send(const std::string& name, MediaCommand c) override {
    std::lock_guard lock(mutex_);
    if (name != kName) return false;
    sent_.push_back(c);
    if (c == MediaCommand::pause) pauseAsked_ = true, pauseShown_ = false, looksSincePause_ = 0;
    if (c == MediaCommand::play) {
      if (pauseShown_) state_.status = "Playing";
      else pauseAsked_ = false;  // the pause never shows: the status stays stale
    }
    return true;
  }
  bool openUri(const std::string& name, const std::string& uri) override {
    std::lock_guard lock(mutex_);
    if (name != kName) return false;
    state_.url = uri, state_.status = "Stopped", state_.position = 0.05, state_.trackId = "/org/mpv/track/0";
    return true;
  }
  bool setPosition(const std::string& name, const std::string&, double s) override {
    std::lock_guard lock(mutex_);
    if (name != kName) return false;
    state_.position = s;
    return true;
  }
  bool hasDesktopEntry(const std::string&) const override { return false; }
  std::optional<std::string> applicationName(const std::string&) const override { return std::nullopt; }
  std::optional<std::string> defaultAudioPlayer() const override { return std::nullopt; }

  MediaPlayerState state() {
    std::lock_guard lock(mutex_);
    return state_;
  }
  std::vector<MediaCommand> sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }

 private:
  std::mutex mutex_;
  MediaPlayerState state_{.busName = kName, .status = "Stopped"};
  std::vector<MediaCommand> sent_;
  bool pauseAsked_ = false, pauseShown_ = false;
  int looksSincePause_ = 0;
};

TEST(MprisFollower, APlayerThatSaysStoppedWhilePlayingEndsAsTheHostIs) {
  // Sent a play before its pause showed, such a player said "Stopped" for
  // good while it played: the party showed the guest not playing.
  Scratch music;
  makeOgg(music / "song.ogg", "Song", "Band", 40);
  auto library = std::make_shared<const PartyLibrary>(PartyLibrary::scan(music.path().string()));
  ASSERT_TRUE(library->find("Song", "Band"));
  struct Case {
    bool hostPlays;
    const char* status;
    std::vector<MediaCommand> sent;
  };
  const Case cases[] = {{true, "Playing", {MediaCommand::pause, MediaCommand::play}}, {false, "Paused", {MediaCommand::pause}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hostPlays ? "the host plays" : "the host is paused");
    auto bus = std::make_shared<LateStatusPlayer>();
    MprisPartyPlayer player(bus, music.path().string(), [] { return std::string(); });
    PartyPlayer::Start order{.title = "Song", .artist = "Band", .position = 20, .playing = c.hostPlays, .library = library};
    EXPECT_EQ(player.start(order), PartyPlayer::Outcome::synced);
    EXPECT_EQ(bus->sent(), c.sent);
    // What the player says once its last command has shown.
    bus->players();
    bus->players();
    EXPECT_EQ(bus->state().status, c.status);
    EXPECT_NEAR(bus->state().position, 20, 1);
  }
}

// Which players a start tries, and in which order: first those that say
// they open local audio files, then those that say nothing of it; the
// followed player first among its own kind; never a web browser, a player
// that cannot be controlled, or one that says it opens other things.
TEST(MprisFollower, TheStartTriesThePlayersOfLocalFilesFirst) {
  auto p = [](std::string name, LocalAudio audio, bool browser = false, bool control = true) {
    MediaPlayerState s;
    s.busName = "org.mpris.MediaPlayer2." + name;
    s.localAudio = audio;
    s.webBrowser = browser;
    s.canControl = control;
    return s;
  };
  using enum LocalAudio;
  struct Case {
    const char* name;
    std::vector<MediaPlayerState> players;  // sorted by bus name, as the bus lists them
    std::string followed;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"a browser before mpv", {p("chromium.instance7", unsaid, true), p("mpv", says)}, "", {"mpv"}},
      {"those that say it, then the others",
       {p("a", unsaid), p("b", says), p("c", says)}, "", {"b", "c", "a"}},
      {"the followed one first among those that say it",
       {p("a", unsaid), p("b", says), p("c", says)}, "org.mpris.MediaPlayer2.c", {"c", "b", "a"}},
      {"a followed one that says nothing after those that say it",
       {p("a", says), p("b", unsaid)}, "org.mpris.MediaPlayer2.b", {"a", "b"}},
      {"a followed browser never",
       {p("firefox.instance_1_84", unsaid, true), p("vlc", says)}, "org.mpris.MediaPlayer2.firefox.instance_1_84", {"vlc"}},
      {"neither one without control nor one of streams",
       {p("locked", says, false, false), p("radio", other)}, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> expected;
    for (const auto& n : c.expected) expected.push_back("org.mpris.MediaPlayer2." + n);
    EXPECT_EQ(MprisPartyPlayer::tryOrder(c.players, c.followed), expected);
  }
}

// Players as processes on the bus: one that opens local audio files (with
// mpv's lists) and, listed before it, one that does not say so. The track
// starts in the first at once; the other is never asked to open it. Alone,
// a browser or a player of streams is no player for the track, said at
// once; one that says nothing of what it opens is tried all the same.
TEST(MprisFollower, AGuestsTrackStartsAtOnceInAPlayerOfFilesNotInABrowser) {
  BRIM_NEEDS_BUS();
  BRIM_NEEDS_PEER(::access("/usr/bin/gst-launch-1.0", X_OK) == 0, "gst-launch-1.0");
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  BRIM_NEEDS_PEER(dataHome != nullptr, "XDG_DATA_HOME");
  const std::filesystem::path apps = std::filesystem::path(dataHome) / "applications";
  std::filesystem::create_directories(apps);
  std::ofstream(apps / "brimlet-test-browser.desktop")
      << "[Desktop Entry]\nType=Application\nName=Navigateur\nExec=true\nCategories=Network;WebBrowser;\n";
  struct Cleanup {
    std::filesystem::path file;
    ~Cleanup() { std::filesystem::remove(file); }
  } cleanup{apps / "brimlet-test-browser.desktop"};

  Scratch dir;
  makeOgg(dir / "Music/song.ogg", "Song", "Band", 40);
  auto library = std::make_shared<const PartyLibrary>(PartyLibrary::scan(dir / "Music"));
  ASSERT_TRUE(library->find("Song", "Band"));
  const std::string uri = "file://" + dir / "Music/song.ogg";
  ManualQueue queue;
  ScopedMainQueue scoped(queue);

  struct Case {
    const char* name;
    std::string busName;   // sorts before the player of files
    std::string entry;
    std::vector<std::string> options;
    PartyPlayer::Outcome alone;
  };
  using Outcome = PartyPlayer::Outcome;
  const Case cases[] = {
      {"a web browser, by its desktop entry", "firefox.instance_1_84", "brimlet-test-browser", {}, Outcome::unavailable},
      {"a player of streams", "de.haeckerfelix.Shortwave", "", {"schemes=http,https", "mimes="}, Outcome::unavailable},
      {"a player that says nothing", "chromium.instance4242", "", {"schemes=", "mimes="}, Outcome::missing},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string otherLog = dir / ("other-" + std::to_string(++n)), filesLog = dir / ("files-" + std::to_string(n));
    std::vector<std::string> args = {c.busName, otherLog, "Paused", "Page", "Site", "0", "0", "", "", c.entry};
    args.insert(args.end(), c.options.begin(), c.options.end());
    test::BusPeer other(queue, dir, "mpris", args);
    ASSERT_TRUE(other.ready());
    auto bus = std::make_shared<MprisMediaPlayers>();
    MprisPartyPlayer player(bus, dir / "Music", [] { return std::string(); });
    PartyPlayer::Start order{.title = "Song", .artist = "Band", .position = 20, .playing = true, .library = library};
    {
      const auto began = std::chrono::steady_clock::now();
      EXPECT_EQ(player.start(order), c.alone);
      const bool tried = test::readFile(otherLog).find("OpenUri") != std::string::npos;
      EXPECT_EQ(tried, c.alone != Outcome::unavailable);
      if (!tried) EXPECT_LT(since(began).count(), MprisPartyPlayer::kOpenWait.count());
      std::ofstream(otherLog, std::ios::trunc);
    }
    test::BusPeer files(queue, dir, "mpris",
                        {"mpv", filesLog, "Stopped", "Song", "Band", "0", "60000000", "", "", "mpv",
                         "schemes=ftp,http,https,smb", "mimes=application/ogg,audio/mpeg", "opens=yes"});
    ASSERT_TRUE(files.ready());
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(player.start(order), PartyPlayer::Outcome::synced);
    const double took = since(began).count();
    // What trying the other first would have cost: its whole wait.
    EXPECT_LT(took, MprisPartyPlayer::kOpenWait.count());
    EXPECT_EQ(test::readFile(otherLog).find("OpenUri"), std::string::npos) << test::readFile(otherLog);
    EXPECT_EQ(test::readFile(filesLog).rfind("OpenUri\n", 0), 0u) << test::readFile(filesLog);
    auto list = bus->players();
    auto it = std::find_if(list.begin(), list.end(), [](auto& p) { return p.busName == "org.mpris.MediaPlayer2.mpv"; });
    ASSERT_NE(it, list.end());
    EXPECT_EQ(it->url, uri);
    EXPECT_EQ(it->status, "Playing");
    std::printf("%s: started in the player of files in %.2f s\n", c.name, took);
  }
}

TEST(MprisFollower, NoPlayerOnTheBusIsUnavailable) {
  BRIM_NEEDS_BUS();
  MprisFixture m;
  makeOgg(m.music / "Music/song.ogg", "Song", "Band");
  ASSERT_FALSE(m.mpv());
  m.f.enterAsGuest();
  m.f.remote(R"({"track":"Song","artist":"Band","state":"playing","position":20})");
  ASSERT_TRUE(m.f.queue.runUntil([&] { return m.f.bridge->syncBusy() == 0 && !m.f.bridge->scanning(); }));
  m.f.queue.runPending();
  EXPECT_EQ(*m.f.bridge->playback, Playback::unavailable);
}

TEST(MprisFollower, LeavingWithinASecondKeepsThePlayerStopped) {
  BRIM_NEEDS_BUS();
  BRIM_NEEDS_PEER(tools(), "mpv with its MPRIS plugin");
  MprisFixture m;
  makeLibrary(m.music.path(), m.music / "Music", 20000);
  Mpv mpv;
  ASSERT_TRUE(m.f.queue.runUntil([&] { return m.mpv().has_value(); }));
  const std::string song = "file://" + m.music / "Music/song.ogg";
  // What mpv shows, once it answers (a loaded machine may keep it past the bus's time limit).
  auto shown = [&] {
    std::optional<MediaPlayerState> p;
    m.f.queue.runUntil([&] { return (p = m.mpv()).has_value(); });
    return p.value_or(MediaPlayerState{});
  };
  // Nothing opened: an idle mpv may still call itself "Playing" while it starts up.
  auto stopped = [&] { return shown().url.empty(); };

  // Left while the library is read.
  m.f.enterAsGuest();
  const auto sent = std::chrono::steady_clock::now();
  m.f.remote(R"({"track":"Song","artist":"Band","state":"playing","position":20,"duration":60})");
  m.f.queue.runUntil([&] { return since(sent) >= Seconds{0.3}; });
  EXPECT_TRUE(m.f.bridge->scanning());
  m.f.bridge->leave();
  const double leftAfter = since(sent).count();
  ASSERT_LT(leftAfter, 1);
  // Once the library is read and the player's queue is idle, the start would have run.
  std::atomic<bool> read{false};
  WorkQueue::named("vey.party.library").async([&] { read = true; });
  ASSERT_TRUE(m.f.queue.runUntil([&] { return read && m.f.bridge->syncBusy() == 0; }));
  m.f.queue.runPending();
  EXPECT_TRUE(stopped()) << "playing " << shown().url << " after leaving at " << leftAfter << " s";

  // Left while the start waits behind another job on the player's queue.
  auto enter = [&](const char* code) {
    m.f.bridge->join(code);
    m.f.queue.runPending();
    m.f.post(R"({"type":"joined"})");
    m.f.queue.runPending();
  };
  enter("222222");
  std::atomic<bool> go{false};
  WorkQueue::named("vey.party.sync").async([&] {
    while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  m.f.remote(R"({"track":"Song","artist":"Band","state":"playing","position":20,"duration":60})");
  ASSERT_TRUE(m.f.queue.runUntil([&] { return !m.f.bridge->scanning() && m.f.bridge->syncBusy() == 1; }));
  m.f.bridge->leave();
  go = true;
  ASSERT_TRUE(m.f.queue.runUntil([&] { return m.f.bridge->syncBusy() == 0; }));
  m.f.queue.runPending();
  EXPECT_TRUE(stopped()) << "playing " << shown().url << " after leaving";

  // The same without leaving: it plays.
  enter("333333");
  m.f.remote(R"({"track":"Song","artist":"Band","state":"playing","position":20,"duration":60})");
  ASSERT_TRUE(m.f.queue.runUntil([&] { return *m.f.bridge->playback != Playback::idle; }));
  EXPECT_EQ(*m.f.bridge->playback, Playback::synced);
  EXPECT_EQ(shown().url, song);
}

TEST(MprisFollower, APlayerStartedLatePlaysTheHostsTrackWhereTheHostIs) {
  BRIM_NEEDS_BUS();
  BRIM_NEEDS_PEER(tools(), "mpv with its MPRIS plugin");
  MprisFixture m;
  makeLibrary(m.music.path(), m.music / "Music", 20000);
  ASSERT_FALSE(m.mpv());
  m.f.enterAsGuest();
  m.f.remote(R"({"track":"Song","artist":"Band","state":"playing","position":0,"duration":60})");
  ASSERT_TRUE(runReal(m.f.queue, [&] { return *m.f.bridge->playback == Playback::unavailable; }, ManualQueue::kPeerWait));
  // The host's next state of the same track (however long the library took to read).
  const auto hostAt = std::chrono::steady_clock::now();
  m.f.remote(R"({"track":"Song","artist":"Band","state":"playing","position":5,"duration":60})");
  auto host = [&] { return 5 + since(hostAt).count(); };
  runReal(m.f.queue, [] { return false; }, Seconds{1});

  const auto launched = std::chrono::steady_clock::now();
  Mpv mpv;
  // From the moment it is on the bus: how long mpv itself takes to start is the machine's.
  ASSERT_TRUE(runReal(m.f.queue, [&] { return m.mpv().has_value(); }, ManualQueue::kPeerWait));
  const auto onBus = std::chrono::steady_clock::now();
  double gap = 0;
  const bool caughtUp = runReal(m.f.queue, [&] {
    auto p = m.mpv();
    if (!p || p->status != "Playing" || p->url != "file://" + m.music / "Music/song.ogg") return false;
    gap = p->position - host();
    return std::abs(gap) <= 2;
  }, MprisPartyPlayer::kOpenWait + Seconds{4});  // a start's own limit, and the bus's news of the player
  const double took = since(onBus).count(), started = Seconds(onBus - launched).count();
  ASSERT_TRUE(caughtUp) << "not playing the host's track where the host is " << took << " s after the player came (" << gap
                        << " s from the host, playback " << int(*m.f.bridge->playback) << ")";
  ASSERT_TRUE(m.f.queue.runUntil([&] { return m.f.bridge->syncBusy() == 0; }));
  m.f.queue.runPending();
  EXPECT_EQ(*m.f.bridge->playback, Playback::synced);
  std::printf("late player: on the bus %.2f s after it was started, playing %.2f s later, %+.2f s from the host\n", started,
              took, gap);
}

TEST(MprisFollower, AHostThatPlaysTellsItsPositionEveryTwoSeconds) {
  BRIM_NEEDS_BUS();
  BRIM_NEEDS_PEER(tools(), "mpv with its MPRIS plugin");
  Scratch music;
  makeOgg(music / "song.ogg", "Song", "Band");
  auto bus = std::make_shared<MprisMediaPlayers>();
  PartyFixture f{"", nullptr, bus};
  Mpv mpv(music / "song.ogg");
  auto player = [&] {
    for (auto& p : bus->players())
      if (p.busName.rfind("org.mpris.MediaPlayer2.mpv", 0) == 0) return std::optional(p);
    return std::optional<MediaPlayerState>();
  };
  ASSERT_TRUE(f.queue.runUntil([&] { return player().has_value(); }));
  ASSERT_TRUE(runReal(f.queue, [&] { return player()->status == "Playing"; }, ManualQueue::kPeerWait))
      << player()->status << " " << player()->url;

  f.ready();
  f.bridge->host();
  f.queue.runPending();
  f.newScripts();
  // The system model's polls: music every 2 s.
  f.data->start();
  f.post(R"({"type":"joined"})");

  struct Sent {
    double at;      // the queue's clock
    double gap;     // sent minus the player's position
  };
  std::vector<Sent> sent;
  runReal(f.queue, [&] {
    for (auto& s : f.newScripts()) {
      if (s.rfind("veyParty.setState(", 0) != 0) continue;
      auto state = nlohmann::json::parse(s.substr(18, s.size() - 19));
      sent.push_back({f.queue.now().count(), state["position"].get<double>() - player()->position});
    }
    return false;
  }, Seconds{11});
  ASSERT_GE(sent.size(), 5u);
  double longest = 0, worst = 0;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_LE(std::abs(sent[i].gap), 1);
    worst = std::max(worst, std::abs(sent[i].gap));
    if (i > 0) longest = std::max(longest, sent[i].at - sent[i - 1].at);
  }
  EXPECT_LE(longest, 2.1);
  std::printf("host: %zu states in 11 s, at most %.2f s apart, at most %.2f s from the player\n", sent.size(), longest, worst);
}

TEST(MprisFollower, TheMainThreadNeverWaitsForTheLibrary) {
  BRIM_NEEDS_BUS();
  BRIM_NEEDS_PEER(tools(), "mpv with its MPRIS plugin");
  MprisFixture m;
  makeLibrary(m.music.path(), m.music / "Music", 20000);
  Mpv mpv;
  ASSERT_TRUE(m.f.queue.runUntil([&] { return m.mpv().has_value(); }));

  // Every main-thread turn is timed: the calls the panel makes and each run
  // of the queue's due work. What it waited for (in a turn where it blocked,
  // the time neither running nor waiting for a CPU) is told apart from the
  // machine's load by the scheduler's own counts. No other thread of the
  // test shares a lock with the main thread here.
  std::vector<double> turns, waits, cpu;  // seconds; main thread only
  auto timed = [&](const std::function<void()>& turn) {
    // The counts are read outside the timed turn: reading them may block.
    const auto s = schedTimes();
    const auto t = std::chrono::steady_clock::now();
    turn();
    const double wall = since(t).count();
    const auto e = schedTimes();
    turns.push_back(wall);
    cpu.push_back(e.run - s.run);
    // Off the CPU without having blocked is the machine's load (another
    // thread, or the host taking the virtual CPU), not a wait.
    if (e.blocks > s.blocks) waits.push_back(std::max(0.0, wall - (e.run - s.run) - (e.queued - s.queued)));
  };
  auto pump = [&](const std::function<bool()>& pred) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!pred() && std::chrono::steady_clock::now() < end) {
      timed([&] { m.f.queue.runPending(); });
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return pred();
  };
  m.f.enterAsGuest();
  timed([&] { m.f.remote(R"({"track":"Song","artist":"Band","state":"playing","position":20,"duration":60})"); });
  const auto sent = std::chrono::steady_clock::now();
  pump([&] { return since(sent) >= Seconds{0.1}; });
  const bool scanningAtTheSwitch = m.f.bridge->scanning();
  // Another room while the library is read, and the host's track in it.
  timed([&] { m.f.bridge->join("654321"); });
  timed([&] { m.f.queue.runPending(); });
  timed([&] { m.f.post(R"({"type":"joined"})"); });
  timed([&] { m.f.remote(R"({"track":"Song","artist":"Band","state":"playing","position":20,"duration":60})"); });
  const bool scanned = pump([&] { return !m.f.bridge->scanning(); });
  const bool started = pump([&] { return *m.f.bridge->playback != Playback::idle; });
  m.f.queue.runPending();
  ASSERT_TRUE(scanned && started);
  EXPECT_TRUE(scanningAtTheSwitch);
  EXPECT_EQ(*m.f.bridge->playback, Playback::synced);
  auto worst = [](std::vector<double> v) { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); };
  auto p99 = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() * 99 / 100];
  };
  EXPECT_LE(worst(waits), 1.0 / 30) << "the main thread waited " << worst(waits) * 1000 << " ms";
  std::printf("main thread during the scans: %zu turns, longest %.1f ms (99th percentile %.2f ms); "
              "at most %.1f ms on the CPU; %zu blocked, waiting at most %.1f ms\n",
              turns.size(), worst(turns) * 1000, p99(turns) * 1000, worst(cpu) * 1000, waits.size(), worst(waits) * 1000);
}

TEST(PartyLibrary, ReadsTagsSkipsLinksAndStopsAtItsLimit) {
  BRIM_NEEDS_PEER(::access("/usr/bin/gst-launch-1.0", X_OK) == 0, "gst-launch-1.0");
  Scratch dir;
  makeOgg(dir / "lib/one.ogg", "Rock & Roll", "The Band");
  makeOgg(dir / "outside/two.ogg", "Linked", "Far");
  std::filesystem::create_directory_symlink(dir / "outside", dir / "lib/link");
  std::filesystem::create_symlink(dir / "outside/two.ogg", dir / "lib/two.ogg");
  auto lib = PartyLibrary::scan(dir / "lib");
  ASSERT_EQ(lib.tracks().size(), 1u);
  EXPECT_EQ(lib.find("rock & roll", "BAND"), std::optional<std::string>(dir / "lib/one.ogg"));
  EXPECT_EQ(lib.find("Rock & Roll", "Nobody"), std::optional<std::string>(dir / "lib/one.ogg")) << "title alone";
  EXPECT_EQ(lib.find("Linked", "Far"), std::nullopt);
  EXPECT_EQ(PartyLibrary::scan(dir / "lib", 0).tracks().size(), 0u);
}

}  // namespace
}  // namespace brim
