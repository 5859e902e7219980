#include "platform/MediaPlayers.h"
#include "support/Scratch.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace brim;

namespace {

// The players' names and the desktop's player of audio files, from desktop
// entries of our own and the defaults of a mimeapps.list.
TEST(MprisMediaPlayers, PlayersByTheirDesktopEntries) {
  brim::test::Scratch dir;
  dir.write("data/applications/org.example.Tunes.desktop",
            "[Desktop Entry]\nType=Application\nName=Chansons\nExec=true %U\nMimeType=audio/mpeg;audio/flac;\n");
  dir.write("data/applications/org.example.Other.desktop",
            "[Desktop Entry]\nType=Application\nName=Autre\nExec=true %U\nMimeType=audio/mpeg;\n");
  dir.write("config/mimeapps.list", "[Default Applications]\naudio/mpeg=org.example.Tunes.desktop\n");
  // Before GIO reads the environment; no other entry claims audio files.
  setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  setenv("XDG_DATA_DIRS", (dir / "none").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  setenv("XDG_CONFIG_DIRS", (dir / "none").c_str(), 1);

  MprisMediaPlayers players;
  EXPECT_EQ(players.applicationName("org.example.Tunes"), std::optional<std::string>("Chansons"));
  EXPECT_EQ(players.applicationName("org.example.Missing"), std::nullopt);
  EXPECT_EQ(players.defaultAudioPlayer(), std::optional<std::string>("org.example.Tunes"));
}

}  // namespace
