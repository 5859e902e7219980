// The guest follower driving mpv (with its MPRIS plugin) on a private
// session bus, over a music folder of tagged Ogg files made by GStreamer.
#include "party/MprisPartyPlayer.h"

#include "PartyFixture.h"
#include "support/Peers.h"
#include "support/Scratch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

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

// One minute of tone tagged with title and artist.
void makeOgg(const std::string& path, const std::string& title, const std::string& artist) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  ASSERT_EQ(runQuiet({"gst-launch-1.0", "-q", "audiotestsrc", "num-buffers=2600", "!", "audio/x-raw,rate=44100", "!",
                      "taginject", "tags=\"title=\\\"" + title + "\\\",artist=\\\"" + artist + "\\\"\"", "!", "audioconvert", "!",
                      "vorbisenc", "!", "oggmux", "!", "filesink", "location=" + path}),
            0);
}

struct Mpv {
  pid_t pid = -1;
  Mpv() {
    pid = spawnQuiet({"mpv", "--no-config", "--idle=yes", "--no-video", "--ao=null", "--no-terminal",
                      std::string("--script=") + kMprisPlugin});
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
