// The program's entry: renders the pet panel images, runs the pet self-check,
// or starts the island.
#include "app/AppModel.h"
#include "app/LaunchMode.h"
#include "base/GlibMainQueue.h"
#include "notices/LocalServer.h"
#include "notices/NotificationFeed.h"
#include "notices/NotificationRecorder.h"
#include "pet/model/NuveloFoyer.h"
#include "platform/AppIdentifiers.h"
#include "platform/LinuxPermissions.h"
#include "platform/LinuxSuiteBus.h"
#include "platform/LinuxVolumes.h"
#include "platform/LinuxFileWatcher.h"
#include "platform/LinuxBacklight.h"
#include "platform/PulseAudioOutput.h"
#include "platform/X11MediaKeys.h"
#include "platform/AtspiAccessibility.h"
#include "platform/LinuxNotificationMonitor.h"
#include "platform/LinuxWorkspace.h"

#include <cstdio>
#include <cstdlib>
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

int runApplication() {
  using namespace brim;
  static AppIdentifiers identifiers;
  static LinuxPermissions permissions;
  static LinuxWorkspace workspace(identifiers);
  static LinuxSuiteBus suiteBus;
  static LinuxVolumes volumes;
  static LinuxFileWatcher files;
  static PulseAudioOutput audio;
  static LinuxBacklight backlight;
  static X11MediaKeys mediaKeys;
  static AtspiAccessibility accessibility;
  // The store the notification feed reads exists before the model starts it.
  static LinuxNotificationMonitor notificationMonitor;
  static NotificationRecorder recorder(notificationMonitor, identifiers, NotificationFeed::folderSetting());
  static auto model =
      AppModel::create(AppPlatform{permissions, workspace, suiteBus, volumes, files, audio, backlight, mediaKeys,
                                   accessibility});
  // Demo switches for the disk notices.
  if (const char* demo = std::getenv("BRIMLET_DEMO")) {
    std::string value = demo;
    if (value == "diskimages") DiskWatcher::allowImages = true;
    if (value.starts_with("disk:")) {
      MainQueue::main()
          .after(Seconds(1.5),
                 [weak = std::weak_ptr<AppModel>(model), url = DiskWatcher::fileURL(value.substr(5))] {
                   if (auto m = weak.lock()) m->disks.announce(url);
                 })
          .detach();
    }
  }
  static LocalServer server;
  server.onNotify = [weak = std::weak_ptr<AppModel>(model)](const std::string& text) {
    if (auto m = weak.lock()) m->pushNotif(text);
  };
  server.start();
  GlibMainQueue::shared().run();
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
      return runApplication();
  }
  return 0;
}
