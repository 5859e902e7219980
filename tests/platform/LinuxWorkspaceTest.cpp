#include "platform/LinuxWorkspace.h"
#include "support/Scratch.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace brim;

namespace {

// The application that opens a scheme's links, as the desktop's defaults
// (mimeapps.list) choose it among the entries that take the scheme.
TEST(LinuxWorkspace, TheNameOfTheApplicationThatOpensAScheme) {
  brim::test::Scratch dir;
  dir.write("data/applications/org.example.Player.desktop",
            "[Desktop Entry]\nType=Application\nName=Lecteur Exemple\nExec=true %u\n"
            "MimeType=x-scheme-handler/brimtest-music;\n");
  dir.write("data/applications/org.example.Other.desktop",
            "[Desktop Entry]\nType=Application\nName=Autre\nExec=true %u\nMimeType=x-scheme-handler/brimtest-music;\n");
  dir.write("config/mimeapps.list", "[Default Applications]\nx-scheme-handler/brimtest-music=org.example.Player.desktop\n");
  // Before GIO reads the environment.
  setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);

  const AppIdentifiers identifiers;
  LinuxWorkspace workspace(identifiers);
  EXPECT_EQ(workspace.schemeHandlerName("brimtest-music"), std::optional<std::string>("Lecteur Exemple"));
  EXPECT_TRUE(workspace.handlesScheme("brimtest-music"));
  EXPECT_EQ(workspace.schemeHandlerName("brimtest-nothing"), std::nullopt);
  EXPECT_FALSE(workspace.handlesScheme("brimtest-nothing"));
}

}  // namespace
