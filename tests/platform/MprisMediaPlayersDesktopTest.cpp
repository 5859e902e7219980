/*
 * Checks what MprisMediaPlayers learns from desktop entries: an application's name, the command it
 * runs and the default player of audio files. The test writes its own programs, entries and
 * mimeapps.list to a scratch folder, then points the XDG variables at them, and only then creates
 * the object and asks it.
 */
#include "platform/MediaPlayers.h"
#include "support/Scratch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

using namespace brim;

namespace {

// The players' names, their commands and the desktop's player of audio
// files, from desktop entries of our own and the defaults of a mimeapps.list.
TEST(MprisMediaPlayers, PlayersByTheirDesktopEntries) {
  brim::test::Scratch dir;
  struct Command {
    const char* id;
    const char* exec;
    std::optional<std::string> command;
  };
  // GIO keeps only entries whose program exists: ours, in the scratch folder.
  for (const char* program : {"mpv", "chansons", "tunes", "flatpak", "tunes-with-a-name-far-too-long-to-be-shorter"})
    dir.script(std::string("bin/") + program, "exit 0\n");
  const std::string bin = dir / "bin";
  // BIN stands for the scratch program folder. The command is the program's base name, found
  // behind env and its assignments too, so the second entry gives tunes. For flatpak run it is the
  // value of --command, and without that option there is none. A shell line and an overlong
  // program name give none either.
  const Command commands[] = {
      {"mpv", "BIN/mpv --player-operation-mode=pseudo-gui -- %U", "mpv"},
      {"org.example.Env", "env GDK_BACKEND=x11 BIN/tunes %F", "tunes"},
      {"org.example.Flat", "BIN/flatpak run --branch=stable --command=lollypop org.gnome.Lollypop @@u %U @@", "lollypop"},
      {"org.example.FlatBare", "BIN/flatpak run org.gnome.Other", std::nullopt},
      {"org.example.Shell", "sh -c \"exec BIN/tunes\"", std::nullopt},
      {"org.example.Long", "BIN/tunes-with-a-name-far-too-long-to-be-shorter %U", std::nullopt},
  };
  for (const Command& c : commands) {
    std::string exec = c.exec;
    // The search starts from the beginning after each replacement, so it relies on the scratch
    // path not containing BIN itself.
    for (auto at = exec.find("BIN"); at != std::string::npos; at = exec.find("BIN")) exec.replace(at, 3, bin);
    dir.write(std::string("data/applications/") + c.id + ".desktop",
              "[Desktop Entry]\nType=Application\nName=Un lecteur\nExec=" + exec + "\n");
  }
  dir.write("data/applications/org.example.Tunes.desktop",
            "[Desktop Entry]\nType=Application\nName=Chansons\nExec=true %U\nMimeType=audio/mpeg;audio/flac;\n");
  dir.write("data/applications/org.example.Other.desktop",
            "[Desktop Entry]\nType=Application\nName=Autre\nExec=true %U\nMimeType=audio/mpeg;\n");
  // Both entries above claim audio/mpeg, and this line settles the choice between them.
  dir.write("config/mimeapps.list", "[Default Applications]\naudio/mpeg=org.example.Tunes.desktop\n");
  // Before GIO reads the environment; no other entry claims audio files.
  setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  // The folder none is never created, which keeps the system's own entries out of the lookup.
  setenv("XDG_DATA_DIRS", (dir / "none").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  setenv("XDG_CONFIG_DIRS", (dir / "none").c_str(), 1);

  MprisMediaPlayers players;
  EXPECT_EQ(players.applicationName("org.example.Tunes"), std::optional<std::string>("Chansons"));
  EXPECT_EQ(players.applicationName("org.example.Missing"), std::nullopt);
  EXPECT_EQ(players.defaultAudioPlayer(), std::optional<std::string>("org.example.Tunes"));
  for (const Command& c : commands) {
    SCOPED_TRACE(c.exec);
    EXPECT_EQ(players.applicationCommand(c.id), c.command);
  }
  EXPECT_EQ(players.applicationCommand("org.example.Missing"), std::nullopt);
}

}  // namespace
