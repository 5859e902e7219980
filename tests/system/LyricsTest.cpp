/*
 * Checks how synced lyrics are read, first from text by SystemData::parseLRC, then from a .lrc
 * file beside a track by SystemData::localLyrics. The text cases give a string and the exact list
 * of times in seconds and words it must yield. The file cases build an album folder in a scratch
 * directory, then ask with a track's path; but for one, the tracks do not exist, as the side-car
 * is found from the path alone.
 */
#include "system/SystemData.h"

#include "support/Scratch.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace brim {
namespace {

using Lines = std::vector<LyricLine>;

TEST(ParseLRC, Lines) {
  struct Case {
    const char* name;
    std::string text;
    Lines expected;
  };
  // Minutes count 60 seconds each, so [01:02.5] is 62.5. 1e308 minutes overflow to infinity and
  // the line goes, while 1e300 minutes still fit a double. A line without words becomes ♪, yet
  // only when words follow at a later time: a run of them at the end is cut.
  const Case cases[] = {
      {"one line", "[00:12.34]Hello", {{12.34, "Hello"}}},
      {"fraction and spaces", "[01:02.5]  Hi  ", {{62.5, "Hi"}}},
      {"several tags", "[00:10.00][00:50.00]Chorus", {{10, "Chorus"}, {50, "Chorus"}}},
      {"tags apart by spaces", "[00:10.00] [00:20.00] Refrain", {{10, "Refrain"}, {20, "Refrain"}}},
      {"bracket inside the words", "[00:05.00]Intro [live]", {{5, "Intro [live]"}}},
      {"not times", "[1:2:3]x\n[ti:Song]\n[length:3:45]\nplain line", {}},
      {"wordless line", "[00:30.00]\n[00:40.00]fin", {{30, "♪"}, {40, "fin"}}},
      {"sorted, equal times keep their order", "[00:20]b\n[00:10]a\n[00:20]c", {{10, "a"}, {20, "b"}, {20, "c"}}},
      {"trailing wordless lines dropped", "[00:01]a\n[00:02]\n[00:03]", {{1, "a"}}},
      {"wordless line between words kept", "[00:01]a\n[00:02]\n[00:03]b", {{1, "a"}, {2, "♪"}, {3, "b"}}},
      {"CRLF and other line breaks", "[00:01]a\r\n[00:02]b\u2028[00:03]c\u0085[00:04]d", {{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}}},
      {"a tag that is not a time is skipped, the scan goes on", "[ar:X][00:07]y", {{7, "y"}}},
      {"metadata then lyrics", "[ar:Artiste]\n[ti:Titre]\n[00:01.00]Début", {{1, "Début"}}},
      {"a closing bracket first stops the scan", "]x[00:01]y", {}},
      {"tab-trimmed words", "[00:01]\tmot\t", {{1, "mot"}}},
      {"empty", "", {}},
      {"a time past every number is dropped", "[1e308:1e308]x\n[00:01]y", {{1, "y"}}},
      {"nor a time below every number", "[-1e308:1e308]x\n[00:01]y", {{1, "y"}}},
      {"large but finite stays", "[1e300:0]z", {{1e300 * 60, "z"}}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SystemData::parseLRC(c.text), c.expected);
  }
}

TEST(LocalLyrics, SideCarFile) {
  test::Scratch dir;
  dir.write("album/Piste.lrc", "[00:01]Un\n");
  dir.write("album/Vide.lrc", "juste du texte\n");
  // The length 9 is the 7 characters of the tag plus the two bytes 0xff and 0xfe, which no UTF-8
  // text contains.
  dir.write("album/Binaire.lrc", std::string("[00:01]\xff\xfe", 9));
  dir.write("album/Sans", "");
  dir.write("album/Sans.lrc", "[00:02]Deux\n");
  // Side-cars that are not small regular files: a FIFO nobody writes (the
  // old read waited for ever), an endless device, a file past 1 MiB.
  ASSERT_EQ(::mkfifo((dir / "album/Tube.lrc").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", (dir / "album/Zero.lrc").c_str()), 0);
  // 13 bytes of lyrics and 1048576 spaces: 13 bytes over the limit.
  dir.write("album/Long.lrc", "[00:03]Trois\n" + std::string(1u << 20, ' '));
  // The lyric line with its newline is 14 bytes, so the padding brings the file to 1048576 bytes,
  // the largest size still read.
  dir.write("album/Juste.lrc", "[00:04]Quatre\n" + std::string((1u << 20) - 14, ' '));
  struct Case {
    const char* name;
    std::string file;
    std::optional<Lines> expected;
  };
  // The side-car is looked for under the name with its extension replaced, and for Sans, which has
  // none, with .lrc added.
  const Case cases[] = {
      {"extension replaced", dir / "album/Piste.m4a", Lines{{1, "Un"}}},
      {"extension appended", dir / "album/Sans", Lines{{2, "Deux"}}},
      {"no time tag is no side-car", dir / "album/Vide.mp3", std::nullopt},
      {"not UTF-8", dir / "album/Binaire.flac", std::nullopt},
      {"missing", dir / "album/Autre.mp3", std::nullopt},
      {"empty file field", "", std::nullopt},
      {"a FIFO", dir / "album/Tube.mp3", std::nullopt},
      {"an endless device", dir / "album/Zero.mp3", std::nullopt},
      {"past 1 MiB", dir / "album/Long.mp3", std::nullopt},
      {"1 MiB exactly", dir / "album/Juste.mp3", Lines{{4, "Quatre"}}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SystemData::localLyrics(c.file), c.expected);
  }
}

}  // namespace
}  // namespace brim
