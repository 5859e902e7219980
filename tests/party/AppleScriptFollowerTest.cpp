// The guest follower driving Music through a fake osascript run as a
// process: the exact scripts it is given, and how its answers are read.
#include "party/AppleScriptPartyPlayer.h"

#include "PartyFixture.h"
#include "support/Peers.h"
#include "support/Scratch.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>

namespace brim {
namespace {

using test::PartyFixture;
using test::Scratch;
using test::readFile;
using Playback = PartyBridge::LocalPlayback;
using namespace std::chrono_literals;

// An osascript that records each script it is given (script.0, script.1…)
// and answers as the file "answer.N" says for the Nth script, else as
// "answer" says; "wait" answers "ok" once the file "go" exists.
struct FakeOsascript {
  Scratch dir;
  std::string path;
  // The script numbers itself by counting the script.N files already there, so numbering starts at
  // 0. It stores its second argument, the script text, and then picks the answer. An answer that
  // matches no case, such as "nothing", prints nothing. "ok" comes wrapped in line breaks, and
  // "badutf8" is "ok" followed by the byte 0xFF. "hang" uses exec so that the sleep replaces the
  // shell and stopping the process stops the sleep itself.
  FakeOsascript() {
    path = dir.script("osascript", "d='" + dir / "" + "'\n"
                                   "n=$(ls \"$d\" | grep -c '^script\\.')\n"
                                   "printf '%s' \"$2\" > \"$d/script.$n\"\n"
                                   "a=\"$d/answer\"; [ -e \"$a.$n\" ] && a=\"$a.$n\"\n"
                                   "case \"$(cat \"$a\")\" in\n"
                                   "  wait) while [ ! -e \"$d/go\" ]; do sleep 0.05; done; printf 'ok\\n' ;;\n"
                                   "  ok) printf '\\r\\nok\\r\\n' ;;\n"
                                   "  missing) printf 'missing\\n' ;;\n"
                                   "  badutf8) printf 'ok\\377' ;;\n"
                                   "  hang) exec sleep 60 ;;\n"
                                   "esac\n");
    answer("ok");
    SystemData::setAppleScriptInterpreter(path);
  }
  // The interpreter path is set through a static function, so without this call it would still
  // name this fake after the object is gone.
  ~FakeOsascript() { SystemData::setAppleScriptInterpreter(""); }
  void answer(const std::string& a) { dir.write("answer", a); }
  void answerTo(int script, const std::string& a) { dir.write("answer." + std::to_string(script), a); }
  void letGo() { dir.write("go", ""); }
  // Stops at the first missing number, which works because the fake numbers its files without
  // gaps. Scripts are listed in the order they were started.
  std::vector<std::string> scripts() const {
    std::vector<std::string> out;
    for (int i = 0; std::filesystem::exists(dir / ("script." + std::to_string(i))); ++i)
      out.push_back(readFile(dir / ("script." + std::to_string(i))));
    return out;
  }
};

// The fake comes first so that the interpreter is in place before the player exists, and stays in
// place until the player and the party fixture have been destroyed.
struct AppleScriptFixture {
  FakeOsascript osascript;
  std::shared_ptr<AppleScriptPartyPlayer> player = std::make_shared<AppleScriptPartyPlayer>([] { return true; });
  PartyFixture f{"", player};
};

// The title must equal the track in the payloads, quote and backslash included, for the local
// music to count as the track the host plays.
MusicInfo local(bool playing, double position) {
  MusicInfo m;
  m.playing = playing;
  m.title = "a\"b\\c";
  m.position = position;
  return m;
}

// The quote and the backslash of the title a"b\c are escaped for AppleScript, so neither can end
// the string early. The search falls back from title and artist to the title alone before it gives
// up. The payload's position 30 comes out as 31.0, and a paused host still gets "play" first, then
// "pause" once the position is set.
const char* kStartPaused =
    "tell application \"Music\"\n"
    "set r to (every track of library playlist 1 whose name is \"a\\\"b\\\\c\" and artist contains \"Band\")\n"
    "if (count of r) = 0 then set r to (every track of library playlist 1 whose name is \"a\\\"b\\\\c\")\n"
    "if (count of r) = 0 then return \"missing\"\n"
    "play item 1 of r\n"
    "set player position to 31.0\n"
    "pause\n"
    "return \"ok\"\n"
    "end tell";

TEST(AppleScriptFollower, StartScriptIsExactAndOkWithLineBreaksSyncs) {
  AppleScriptFixture a;
  a.f.enterAsGuest();
  a.f.remote(R"({"track":"a\"b\\c","artist":"Band","state":"paused","position":30})");
  a.f.settle();
  EXPECT_EQ(a.osascript.scripts(), (std::vector<std::string>{kStartPaused}));
  EXPECT_EQ(*a.f.bridge->playback, Playback::synced);
}

TEST(AppleScriptFollower, PositionsKeepTheirPointUnderAFrenchLocale) {
  const char* before = std::setlocale(LC_ALL, nullptr);
  // setlocale() returns a pointer to storage that a later call may overwrite, so the name is
  // copied before the locale changes.
  std::string saved = before ? before : "C";
  // A machine without the locale generated gets one of its own, compiled
  // for this test (the sources come with the locales package).
  Scratch locales;
  bool french = std::setlocale(LC_ALL, "fr_FR.UTF-8") != nullptr;
  if (!french && std::system(("localedef -i fr_FR -f UTF-8 '" + locales / "fr_FR.UTF-8" + "' >/dev/null 2>&1").c_str()) == 0) {
    ::setenv("LOCPATH", locales.path().c_str(), 1);
    // glibc reads LOCPATH while setlocale() loads the locale, so the variable is needed just for
    // this call.
    french = std::setlocale(LC_ALL, "fr_FR.UTF-8") != nullptr;
    ::unsetenv("LOCPATH");
  }
  // A failed setlocale() leaves the locale as it was, so nothing needs restoring if the test ends
  // here.
  BRIM_NEEDS_PEER(french, "fr_FR.UTF-8 locale (package locales)");
  char buf[16];
  // Proves that the comma is really in force. Under a locale that writes a point, the script
  // comparison below would pass without testing anything.
  std::snprintf(buf, sizeof buf, "%.1f", 1.5);
  EXPECT_STREQ(buf, "1,5") << "the locale writes a comma";
  AppleScriptFixture a;
  a.f.enterAsGuest();
  a.f.remote(R"({"track":"a\"b\\c","artist":"Band","state":"paused","position":30})");
  a.f.settle();
  // The locale belongs to the whole process, so it is put back as soon as the script has been
  // produced.
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(a.osascript.scripts(), (std::vector<std::string>{kStartPaused}));
}

// The line that holds "pause" for a paused host stays in place as an empty line, so "return"
// remains the seventh. 12.34 is written with one decimal as 12.3.
TEST(AppleScriptFollower, HostPlayingLeavesTheSixthLineEmpty) {
  EXPECT_EQ(AppleScriptPartyPlayer::startBody({"T", "A", 12.34, true, nullptr, {}}),
            "set r to (every track of library playlist 1 whose name is \"T\" and artist contains \"A\")\n"
            "if (count of r) = 0 then set r to (every track of library playlist 1 whose name is \"T\")\n"
            "if (count of r) = 0 then return \"missing\"\n"
            "play item 1 of r\n"
            "set player position to 12.3\n"
            "\n"
            "return \"ok\"");
}

// "nothing" makes the fake print no text at all, and "badutf8" begins with a valid "ok" that must
// still not be accepted. The single recorded script shows that a missing track is not tried again.
TEST(AppleScriptFollower, AnythingButOkIsMissing) {
  for (const char* answer : {"missing", "nothing", "badutf8"}) {
    SCOPED_TRACE(answer);
    AppleScriptFixture a;
    a.osascript.answer(answer);
    a.f.enterAsGuest();
    a.f.remote(R"({"track":"Song","artist":"Band","state":"playing","position":3})");
    a.f.settle();
    EXPECT_EQ(*a.f.bridge->playback, Playback::missing);
    EXPECT_EQ(a.osascript.scripts().size(), 1u);
  }
}

TEST(AppleScriptFollower, AHangingScriptIsStoppedAtItsLimitAndCountsAsMissing) {
  AppleScriptFixture a;
  a.osascript.answer("hang");
  a.f.enterAsGuest();
  a.f.remote(R"({"track":"Song","artist":"Band","state":"playing","position":3})");
  // The fake sleeps for 60 s and this waits 30 s at most, so it passes just when the player itself
  // ends the script.
  ASSERT_TRUE(a.f.queue.runUntil([&] { return a.f.bridge->syncBusy() == 0; }, Seconds{30}));
  a.f.queue.runPending();
  EXPECT_EQ(*a.f.bridge->playback, Playback::missing);
}

TEST(AppleScriptFollower, TheAnswerForAnOvertakenTrackIsDropped) {
  AppleScriptFixture a;
  a.osascript.answerTo(0, "wait");
  a.osascript.answerTo(1, "missing");
  a.f.enterAsGuest();
  std::vector<Playback> seen;
  auto watch = a.f.bridge->playback.observe([&](const Playback& p) { seen.push_back(p); });
  a.f.remote(R"({"track":"First","artist":"Band","state":"playing","position":3})");
  // The first script must be running before the second track arrives. Otherwise the first track
  // could be replaced before any script was started for it, and no late answer would exist to
  // drop.
  ASSERT_TRUE(a.f.queue.runUntil([&] { return a.osascript.scripts().size() == 1; }, Seconds{30}));
  a.f.remote(R"({"track":"Second","artist":"Band","state":"playing","position":3})");
  a.osascript.letGo();
  a.f.settle();
  auto scripts = a.osascript.scripts();
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_NE(scripts[0].find("\"First\""), std::string::npos);
  EXPECT_NE(scripts[1].find("\"Second\""), std::string::npos);
  EXPECT_EQ(seen, (std::vector<Playback>{Playback::missing})) << "the first track's \"ok\" came too late to count";
}

TEST(AppleScriptFollower, CorrectionsAreOneScript) {
  struct Case {
    const char* name;
    const char* state;
    bool localPlaying;
    double localPosition;
    std::optional<std::string> body;
  };
  const Case cases[] = {
      {"3.9 s behind", "playing", true, 96.5, std::nullopt},
      {"4.1 s behind", "playing", true, 96.3, "set player position to 100.4"},
      {"host paused", "paused", true, 90, "pause\nset player position to 100.4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppleScriptFixture a;
    a.f.enterAsGuest();
    const std::string payload = std::string(R"({"track":"a\"b\\c","artist":"Band","state":")") + c.state +
                                R"(","position":100,"duration":300})";
    a.f.remote(payload);
    a.f.settle();
    // The first payload started the track as script 0. Stamping the local position with the
    // present moment keeps elapsed time out of the difference, and sending the same payload again
    // then makes the player compare and, if needed, correct with script 1.
    a.f.data->positionSampledAt = a.f.queue.wallNow();
    a.f.data->music = local(c.localPlaying, c.localPosition);
    a.f.remote(payload);
    a.f.settle();
    auto scripts = a.osascript.scripts();
    if (!c.body) {
      EXPECT_EQ(scripts.size(), 1u);
      continue;
    }
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_EQ(scripts[1], "tell application \"Music\"\n" + *c.body + "\nend tell");
  }
}

}  // namespace
}  // namespace brim
