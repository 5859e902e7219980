// The program's entry: renders the pet panel images, runs the pet self-check,
// or starts the island.
#include "app/AppDelegate.h"
#include "app/AutoUpdater.h"
#include "app/LaunchMode.h"
#include "base/GlibMainQueue.h"
#include "base/UserDefaults.h"
#include "island/AppIcons.h"
#include "island/IslandView.h"
#include "ui/gtk/GtkViewDriver.h"
#include "pet/model/NuveloFoyer.h"
#include "platform/AppIconLookup.h"
#include "platform/AppIdentifiers.h"
#include "platform/DBusInstanceRegistry.h"
#include "platform/GdkScreens.h"
#include "platform/GtkIslandPanel.h"
#include "platform/LinuxPermissions.h"
#include "platform/LinuxWorkspace.h"
#include "platform/X11GlobalInput.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// An unreadable or missing file gives empty bytes.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the default main loop for a while, from inside a callback.
void runLoopFor(double seconds) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_timeout_add(guint(seconds * 1000), [](gpointer l) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(l));
    return G_SOURCE_REMOVE;
  }, loop);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
}

int runApplication(int argc, char** argv) {
  using namespace brim;
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "Brimlet needs an X display.\n");
    return 1;
  }
  // Everything here lives as long as the process.
  static AppIdentifiers identifiers = AppIdentifiers::fromSettings(UserDefaults::standard());
  static LinuxPermissions permissions;
  static LinuxWorkspace workspace(identifiers);
  AppIcons::shared().configure(std::make_shared<GioAppIconLookup>(), identifiers);
  static GdkScreens screens;
  static DBusInstanceRegistry instances;
  static X11GlobalInput input;
  auto& loop = GlibMainQueue::shared();
  // The model starts the updater: give it its settings and a way to quit first.
  AutoUpdater::shared().configure(AutoUpdater::Settings::standard(UserDefaults::standard()));
  AutoUpdater::shared().terminate = [&loop] { loop.stop(); };
  static auto delegate = AppDelegate::create(DelegatePlatform{
      AppPlatform{permissions, workspace, SystemPlatform::system(), SystemSettings::fromDefaults(UserDefaults::standard())}, screens, instances, input,
      [] { return std::unique_ptr<IslandWindow>(new GtkIslandPanel()); }, &runLoopFor, [&loop] { loop.stop(); },
      // The island's views, drawn by a view host that the panel's widget drives.
      [](AppModel& model, IslandWindow& panel) -> std::function<void(cairo_t*, Size)> {
        static IslandView view(model, model.data, model.castBridge, screens);
        static ui::ViewHost host([](ui::BuildContext& c) { return view.body(c); });
        for (ObservableObject* o : view.observedObjects()) host.observe(*o);
        static ui::GtkViewDriver driver(host, static_cast<GtkWidget*>(panel.contentWidget()), [&panel] { panel.redraw(); });
        driver.connectPointer();
        return [](cairo_t* cr, Size size) { driver.draw(cr, size); };
      }});
  // Launching has finished once the loop runs.
  loop.post([] { delegate->applicationDidFinishLaunching(); });
  loop.run();
  delegate->applicationWillTerminate();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  switch (brim::launchMode(args)) {
    case brim::LaunchMode::apercu:
      brim::NuveloFoyer::apercu(readFile(args[2]), readFile(args[3]), args[4]);
      return 0;
    case brim::LaunchMode::essai:
      return brim::NuveloFoyer::essai();
    case brim::LaunchMode::application:
      return runApplication(argc, argv);
  }
  return 0;
}
