// The program as `cmake --install` lays it out under a prefix of the test's
// own (with a space and an accent, as a home folder may have), started from
// its menu entry the way a desktop starts it: it runs from there, and the
// programs it starts are the ones installed beside it, not the build's.
#include "ScreenFixture.h"
#include "platform/Ed25519CodeSigning.h"
#include "support/BuildPaths.h"
#include "support/RunProgram.h"
#include "support/TestBundles.h"
#include "support/TestHttpServer.h"
#include "updater/Bundle.h"

#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

using namespace brim::test;
namespace fs = std::filesystem;

namespace {

std::string exeOf(pid_t pid) {
  std::error_code ec;
  return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string();
}

}  // namespace

using InstalledOnScreen = ScreenFixture;

TEST_F(InstalledOnScreen, TheMenuEntryStartsTheInstalledProgramWhichFindsItsOwnPrograms) {
  const std::string prefix = folder + "/home é/.local";
  const std::string bundle = brim::Bundle::installedAt(prefix);
  const std::string key = writeKey(folder + "/key.pem");
  auto install = runWith({brim::paths::kCMake, "--install", brim::paths::kBuildDir, "--prefix", prefix},
                         {{"BRIMLET_SIGNING_KEY", key}});
  ASSERT_EQ(install.status, 0) << install.output;

  // What the install lays out, each where the others look for it.
  struct Expected {
    std::string path;
    bool program;
  };
  std::vector<Expected> expected = {
      {"bin/brimlet", true},
      {"bin/brimlet-nearby", true},
      {"lib/brimlet/Brimlet.app/Contents/bin/brimlet", true},
      {"lib/brimlet/Brimlet.app/Contents/bin/brimlet-calendar-reader", true},
      {"lib/brimlet/Brimlet.app/Contents/bin/brimlet-nearby", true},
      {"lib/brimlet/Brimlet.app/Contents/Info.plist", false},
      {"share/applications/com.kavenor.brimlet.desktop", false},
      {"share/brimlet/autostart/com.kavenor.brimlet.desktop", false},
      {"share/icons/hicolor/scalable/apps/com.kavenor.brimlet.svg", false},
  };
  const bool hosted = *brim::paths::kWebHost != '\0';
  if (hosted) expected.push_back({"lib/brimlet/Brimlet.app/Contents/bin/brimlet-webhost", true});
  for (const auto& e : expected) {
    SCOPED_TRACE(e.path);
    std::string path = prefix + "/" + e.path;
    EXPECT_TRUE(fs::is_regular_file(path));
    if (e.program) {
      EXPECT_EQ(::access(path.c_str(), X_OK), 0);
    }
  }
  EXPECT_EQ(fs::canonical(prefix + "/bin/brimlet"), fs::path(bundle + "/Contents/bin/brimlet"));
  // The updater reads the installed copy where it looks for it, signed by
  // the key given at install time.
  auto info = brim::Bundle::read(bundle);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->identifier, std::optional<std::string>("com.kavenor.brimlet"));
  EXPECT_EQ(info->version, std::optional<std::string>("1.0.17"));
  auto signer = brim::Ed25519CodeSigning::verify(bundle);
  ASSERT_TRUE(signer);
  EXPECT_EQ(signer->identifier, "com.kavenor.brimlet");

  const std::string entry = prefix + "/share/applications/com.kavenor.brimlet.desktop";
  for (const auto& e : {entry, prefix + "/share/brimlet/autostart/com.kavenor.brimlet.desktop"}) {
    SCOPED_TRACE(e);
    auto validated = runWith({"desktop-file-validate", e});
    EXPECT_EQ(validated.status, 0);
    EXPECT_EQ(validated.output, "") << "warnings count too";
    // Its command line, as a desktop splits it: the program, whole.
    GDesktopAppInfo* parsed = g_desktop_app_info_new_from_filename(e.c_str());
    ASSERT_NE(parsed, nullptr);
    gchar** argv = nullptr;
    ASSERT_TRUE(g_shell_parse_argv(g_app_info_get_commandline(G_APP_INFO(parsed)), nullptr, &argv, nullptr));
    EXPECT_EQ(g_strv_length(argv), 1u);
    EXPECT_STREQ(argv[0], (prefix + "/bin/brimlet").c_str());
    g_strfreev(argv);
    g_object_unref(parsed);
  }

  // The cast page, served here: the cast tab starts the web host for it.
  brim::TestHttpServer site;
  site.reply("GET", "/brimlet-cast-bridge.html",
             {.status = 200, .headers = {{"Content-Type", "text/html"}}, .body = kLiveCastPage});
  writeSettings({{"vey.system.castURL", "http://127.0.0.1:" + std::to_string(site.port())}});

  // Started as the desktop starts it, with the program's own environment:
  // no pointer to the build's web host.
  GDesktopAppInfo* app = g_desktop_app_info_new_from_filename(entry.c_str());
  ASSERT_NE(app, nullptr);
  GAppLaunchContext* context = g_app_launch_context_new();
  for (auto& [k, v] : env()) g_app_launch_context_setenv(context, k.c_str(), v.c_str());
  g_app_launch_context_unsetenv(context, "NO_AT_BRIDGE");
  g_app_launch_context_unsetenv(context, "BRIMLET_WEBHOST");
  const std::string errors = folder + "/installed.err";
  int errorsFd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(errorsFd, 0);
  GPid pid = 0;
  GError* error = nullptr;
  gboolean launched = g_desktop_app_info_launch_uris_as_manager_with_fds(
      app, nullptr, context, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
      [](GDesktopAppInfo*, GPid p, gpointer out) { *static_cast<GPid*>(out) = p; }, &pid, -1, -1, errorsFd, &error);
  ::close(errorsFd);
  g_object_unref(context);
  g_object_unref(app);
  ASSERT_TRUE(launched) << (error ? error->message : "");
  ASSERT_GT(pid, 0);
  struct Stop {
    GPid pid;
    std::string errors;
    ~Stop() {
      ::kill(pid, SIGTERM);
      bool gone = eventually([&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, 5);
      if (!gone) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
      std::ifstream in(errors, std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      std::cerr << text;
      EXPECT_EQ(text.find("runtime error:"), std::string::npos) << "the program met undefined behaviour";
      EXPECT_EQ(text.find("ERROR: AddressSanitizer"), std::string::npos) << "the program met a memory error";
    }
  } stop{pid, errors};

  ASSERT_TRUE(eventually(programWindowUp)) << "the installed program never showed its island";
  EXPECT_EQ(exeOf(pid), fs::canonical(bundle + "/Contents/bin/brimlet").string());
  if (!hosted) return;  // built without Qt WebEngine: no web host to find

  // Open the island and its cast tab (the video icon left of the music note).
  pointer(kMidX, 10);
  ASSERT_TRUE(eventually([] { return Shot().at(kMidX, 100).black(); }));
  pointer(kMidX + 177, 24);
  run({"xdotool", "click", "1"});
  std::vector<pid_t> hosts;
  ASSERT_TRUE(eventually([&] { return !(hosts = childrenNamed(pid, "brimlet-webhost")).empty(); }))
      << "the installed program started no web host";
  EXPECT_EQ(exeOf(hosts.front()), fs::canonical(bundle + "/Contents/bin/brimlet-webhost").string());
}
