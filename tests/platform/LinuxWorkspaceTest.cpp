#include "platform/LinuxWorkspace.h"
#include "support/Scratch.h"

#include <gtest/gtest.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// Xlib's short macro names collide with GoogleTest's own.
#undef None
#undef Bool
#undef Status
#undef True
#undef False
#undef Success

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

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

// The focused application is the one of the window the window manager
// calls active, named by GTK's application id, else by its class, else by
// its instance where only that stands for an identifier. The test plays
// the window manager: it names the active window on the root itself.
TEST(LinuxWorkspace, TheFrontmostApplicationIsTheActiveWindowsOwn) {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr) << "no X display";
  const Window root = DefaultRootWindow(d);
  const Atom active = XInternAtom(d, "_NET_ACTIVE_WINDOW", 0);
  const Atom gtkId = XInternAtom(d, "_GTK_APPLICATION_ID", 0);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", 0);
  auto makeActive = [&](Window w) {
    XChangeProperty(d, root, active, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&w), 1);
    XSync(d, 0);
  };
  const AppIdentifiers identifiers(AppIdentifiers::Table{{"com.example.mail", {"org.example.Mail", "mailer"}},
                                                         {"com.example.chat", {"Chatter"}}});
  LinuxWorkspace workspace(identifiers);

  struct Case {
    const char* name;
    std::optional<std::string> gtkApplicationId, className, instanceName;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"a GTK application by its id", "org.example.Mail", "Other", "other", "com.example.mail"},
      {"an unlisted id before a listed class", "org.example.Unlisted", "Chatter", "chatter", "org.example.Unlisted"},
      {"by its class", std::nullopt, "chatter", "anything", "com.example.chat"},
      {"by its instance where the class stands for nothing", std::nullopt, "Navigator", "mailer", "com.example.mail"},
      {"an unlisted class as it is", std::nullopt, "Navigator", "navigator", "Navigator"},
      {"neither id nor class: unknown", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Window w = XCreateSimpleWindow(d, root, 0, 0, 10, 10, 0, 0, 0);
    if (c.gtkApplicationId)
      XChangeProperty(d, w, gtkId, utf8, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(c.gtkApplicationId->data()), int(c.gtkApplicationId->size()));
    std::string cls = c.className.value_or(""), instance = c.instanceName.value_or("");
    XClassHint hint{instance.data(), cls.data()};
    if (c.className) XSetClassHint(d, w, &hint);
    makeActive(w);
    EXPECT_EQ(workspace.frontmostIdentifier(), c.expected);
    XDestroyWindow(d, w);
  }

  // Once a listed window is active again the answer is known; then none
  // named at all, and one named that went meanwhile, are unknown.
  const Window listed = XCreateSimpleWindow(d, root, 0, 0, 10, 10, 0, 0, 0);
  std::string cls = "Chatter", instance = "chatter";
  XClassHint hint{instance.data(), cls.data()};
  XSetClassHint(d, listed, &hint);
  makeActive(listed);
  ASSERT_EQ(workspace.frontmostIdentifier(), std::optional<std::string>("com.example.chat"));
  XDeleteProperty(d, root, active);
  XSync(d, 0);
  EXPECT_EQ(workspace.frontmostIdentifier(), std::nullopt);
  makeActive(listed);
  XDestroyWindow(d, listed);
  XSync(d, 0);
  EXPECT_EQ(workspace.frontmostIdentifier(), std::nullopt);
  XCloseDisplay(d);
}

}  // namespace
