// The program's entry: renders the pet panel images, runs the pet self-check,
// or starts the island.
#include "app/AppDelegate.h"
#include "app/AppRoot.h"
#include "app/LaunchMode.h"
#include "base/GlibHandles.h"
#include "base/GlibMainQueue.h"
#include "base/Http.h"
#include "base/UserDefaults.h"
#include "base/WebSocket.h"
#include "island/views/IslandView.h"
#include "notices/NotificationFeed.h"
#include "notices/NotificationRecorder.h"
#include "pet/model/NuveloFoyer.h"
#include "pet/panel/NuveloApercuImages.h"
#include "platform/AppIconLookup.h"
#include "platform/DesktopApps.h"
#include "platform/PackageDatabase.h"
#include "platform/AppIdentifiers.h"
#include "platform/AtspiAccessibility.h"
#include "platform/CachedScreens.h"
#include "platform/DBusInstanceRegistry.h"
#include "platform/Ed25519CodeSigning.h"
#include "platform/GdkScreens.h"
#include "platform/GtkIslandPanel.h"
#include "platform/LinuxBacklight.h"
#include "platform/LinuxFileWatcher.h"
#include "platform/LinuxNotificationMonitor.h"
#include "platform/GstCamera.h"
#include "platform/GtkPasteboard.h"
#include "platform/LinuxPermissions.h"
#include "platform/LinuxSuiteBus.h"
#include "platform/LinuxVolumes.h"
#include "platform/LinuxWorkspace.h"
#include "platform/PulseAudioOutput.h"
#include "platform/SecretStore.h"
#include "platform/WindowPath.h"
#include "platform/x11/X11GlobalInput.h"
#include "platform/wayland/LayerSurface.h"
#include "platform/wayland/NoMediaKeys.h"
#include "platform/wayland/SurfacePointer.h"
#include "platform/FileThumbnails.h"
#include "platform/FileReveal.h"
#include "platform/ShareService.h"
#include "platform/SoftwareDrawing.h"
#include "platform/WebHostView.h"
#include "platform/WebKitWebView.h"
#include "platform/x11/X11MediaKeys.h"
#include "platform/wayland/WaylandGlobals.h"
#include "platform/wayland/WaylandPasteboard.h"
#include "ui/RenderCache.h"

#include <gtk/gtk.h>
#include <malloc.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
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
  brim::GMainLoopPtr loop(g_main_loop_new(nullptr, FALSE));
  g_timeout_add(guint(seconds * 1000), [](gpointer l) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(l));
    return G_SOURCE_REMOVE;
  }, loop.get());
  g_main_loop_run(loop.get());
}

// Other programs' copies: X11 tells every client of a new owner; a Wayland
// compositor shows the clipboard only to the client with the keyboard, or
// through data-control where it offers it. Without it (GNOME) the history
// keeps what reaches GTK's clipboard.
std::shared_ptr<brim::Pasteboard> desktopPasteboard() {
  using namespace brim;
  auto gtk = std::make_unique<GtkPasteboard>();
  if (!inWaylandSession() || !compositorOffers(kDataControlInterface)) return gtk;
  return std::make_shared<WaylandPasteboard>(std::move(gtk));
}

// What the island's window saw of the pointer, to the pointer's model.
void feed(brim::SurfacePointer& pointer, const brim::IslandWindow::PointerEvent& e) {
  using Kind = brim::IslandWindow::PointerEvent::Kind;
  switch (e.kind) {
    case Kind::enter: pointer.entered(e.at); break;
    case Kind::motion: pointer.moved(e.at); break;
    case Kind::leave: pointer.left(); break;
    case Kind::press: pointer.button(e.leftButton, true, e.at); break;
    case Kind::release: pointer.button(e.leftButton, false, e.at); break;
    case Kind::dragMotion: pointer.dragOver(e.carriesFiles, e.at); break;
    case Kind::dragEnd: pointer.dragEnded(); break;
    case Kind::drop: pointer.dropped(e.at); break;
  }
}

int runApplication(int argc, char** argv) {
  using namespace brim;
  // WebKit's own memory watch reads /proc/meminfo a byte at a time every
  // second or two for as long as a web view exists; the island keeps three
  // tiny hidden pages all day, whose web processes still watch their own
  // memory. Set before any thread starts (setenv is not thread-safe).
  g_setenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1", FALSE);
  // No GL driver in this process (10 MiB and more).
  useSoftwareDrawing();
  // The way to the screen, chosen before GTK picks its backend.
  UserDefaults& settings = UserDefaults::standard();
  const SessionFacts facts = currentSessionFacts(settings.string("vey.windowPath").value_or(""));
  const WindowPath path = chooseWindowPath(facts, &compositorOffersLayerShell);
  setCurrentWindowPath(path);
  setInWaylandSession(path != WindowPath::x11 || (facts.waylandDisplay && facts.sessionType == "wayland"));
  if (path == WindowPath::layerShell) g_setenv("GDK_BACKEND", "wayland", TRUE);
  if (path != WindowPath::layerShell && facts.waylandDisplay) g_setenv("GDK_BACKEND", "x11", TRUE);
  // Through XWayland the X screen's own size tells the scale, not the
  // user's GDK_SCALE: where the compositor scales X windows itself, a
  // doubled GTK would draw the island twice too large and off the middle.
  if (path == WindowPath::xwayland) {
    const int scale = currentXWaylandScale();
    g_setenv("GDK_SCALE", std::to_string(scale).c_str(), TRUE);
    std::fprintf(stderr, "Brimlet: XWayland's X screen takes GDK scale %d.\n", scale);
  }
  std::fprintf(stderr, "Brimlet: the island shows %s.\n",
               path == WindowPath::x11          ? "on X11"
               : path == WindowPath::xwayland   ? "through XWayland (the compositor offers no layer-shell)"
                                                : "as a Wayland layer-shell surface");
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, path == WindowPath::layerShell ? "Brimlet needs a Wayland display.\n"
                                                        : "Brimlet needs an X display.\n");
    return 1;
  }
  if (path == WindowPath::layerShell && !layer::supported()) {
    std::fprintf(stderr, "Brimlet: this Wayland compositor offers no layer-shell; set BRIMLET_WINDOW_PATH=xwayland.\n");
    return 1;
  }
  // The friends channel: its relay is on the drop service's host, and the
  // shared home token lives in the desktop's secret store.
  static auto secrets = DesktopSecretStore::create(UserDefaults::standardFolder());
  static auto relaySockets = std::make_shared<SoupWebSocketFactory>();
  // Everything here lives as long as the process.
  HttpClient& http = HttpClient::shared();
  static AppIdentifiers identifiers = AppIdentifiers::fromSettings(settings);
  static LinuxPermissions permissions(&settings);
  static LinuxWorkspace workspace(identifiers);
  static GdkScreens gdkScreens;
  static DBusInstanceRegistry instances;
  // On X11 the desktop's input is seen whole; in a Wayland session only
  // over the island's window, which reports it.
  static std::optional<X11GlobalInput> x11Input;
  static std::optional<SurfacePointer> surfacePointer;
  if (path == WindowPath::x11)
    x11Input.emplace();
  else
    surfacePointer.emplace(gdkScreens);
  GlobalInput& input = x11Input ? static_cast<GlobalInput&>(*x11Input) : *surfacePointer;
  Screens& screens = surfacePointer ? static_cast<Screens&>(*surfacePointer) : gdkScreens;
  // The views read the pointer and the main screen at every frame of the
  // mascot: from the server only after the pointer moved.
  static CachedScreens viewScreens(screens, input);
  static GioFileThumbnails thumbnails;
  static DBusShareService share;
  static std::shared_ptr<Pasteboard> pasteboard = desktopPasteboard();
  static LinuxSuiteBus suiteBus;
  static LinuxVolumes volumes;
  static LinuxFileWatcher files;
  static PulseAudioOutput audio;
  static LinuxBacklight backlight;
  static std::optional<X11MediaKeys> x11Keys;
  static NoMediaKeys noKeys;
  if (path == WindowPath::x11) x11Keys.emplace();
  MediaKeys& mediaKeys = x11Keys ? static_cast<MediaKeys&>(*x11Keys) : noKeys;
  static AtspiAccessibility accessibility;
  static WebKitWebViewFactory webViews;
  // The cast page needs WebRTC, which WebKitGTK lacks here: it runs in the
  // Qt WebEngine host when that is installed.
  static WebHostViewFactory hostViews;
  WebViewFactory* castWebViews = WebHostView::available() ? &hostViews : nullptr;
  static Ed25519CodeSigning signing;
  static LinuxNotificationMonitor notificationMonitor;
  // A configured store folder is kept by the recorder and read by the feed;
  // without one the feed takes the notifications straight from the monitor.
  static auto desktopApps = std::make_shared<GioDesktopApps>();
  desktopApps->warmUp();
  static std::optional<NotificationRecorder> recorder;
  if (auto folder = NotificationFeed::configuredFolder(settings))
    recorder.emplace(notificationMonitor, identifiers, *folder, desktopApps.get());
  auto& loop = GlibMainQueue::shared();
  static auto root = AppRoot::create(AppPlatform{
      permissions, workspace, suiteBus, volumes, files, audio, backlight, mediaKeys, accessibility, webViews, settings, http,
      SystemPlatform::system(), SystemSettings::fromDefaults(settings), signing, AutoUpdater::Settings::standard(settings),
      identifiers, std::make_shared<GioAppIconLookup>(), SystemData::demo(), &notificationMonitor, secrets, relaySockets,
      settings.string("vey.friends.relayCAFile"), pasteboard, &input, &thumbnails, std::make_shared<GstCamera>(settings),
      castWebViews, desktopApps, std::make_shared<DpkgPackageDatabase>()});
  // The updater's installation and hand-off end the program this way.
  root->updater.terminate = [&loop] { loop.stop(); };
  static auto delegate = AppDelegate::create(
      DelegatePlatform{
          screens, instances, input,
          [] {
            auto panel = std::make_unique<GtkIslandPanel>();
            if (surfacePointer) panel->onPointer = [](const IslandWindow::PointerEvent& e) { feed(*surfacePointer, e); };
            return std::unique_ptr<IslandWindow>(std::move(panel));
          },
          [](AppRoot& r, IslandWindow& panel) {
            auto view = std::make_shared<IslandView>(IslandInputs{r.island, r.notices, r.data, r.sysObs, r.castBridge,
                                                                  r.dropBridge, r.updater, r.friendBridge, r.icons, viewScreens,
                                                                  [&r]() -> PartyBridge& { return r.partyBridge(); },
                                                                  [&r] { return r.partyBridgeIfCreated(); },
                                                                  &r.clipboard, &permissions, &r.pet(), &r.shelf, &share,
                                                                  FileActions{[](const std::string& url) { workspace.openURL(url); },
                                                                              [](const std::string& url) { revealFile(url); },
                                                                              [](const std::vector<std::string>& urls) {
                                                                                FileShelf::copyToPasteboard(urls, *pasteboard);
                                                                              }},
                                                                  [&r] { return r.droppedURL(); },
                                                                  [&r](const std::optional<std::string>& url) { r.setDroppedURL(url); },
                                                                  r.camera()});
            // The bridges' pages, the text fields and the cast buttons live
            // in the panel's layer of native children (the panel outlives
            // the view); a click in a field gives the panel the keyboard.
            view->setWebViewHosting([&panel](WebView& web) { return panel.hostWebView(web); });
            view->setTextFieldHosting([&panel](const ui::TextFieldStyle& style) { return panel.hostTextField(style); });
            view->textFields().onFocus = [&panel] { panel.makeKey(); };
            view->setPaintedHosting([&panel](ui::ViewHost::Root root, IslandWindow::Observe observe) {
              return panel.hostPainted(std::move(root), std::move(observe));
            });
            return RootView{[view](ui::BuildContext& c) { return view->body(c); },
                            [view](ui::ViewHost& host) { return view->observe(host); }};
          },
          &runLoopFor, [&loop] { loop.stop(); }, SystemData::demo(), LocalServer::kPort, FrameTrace::tagsFromEnvironment(),
          // The pictures of the views left, and the pages malloc keeps free
          // in its arenas after a tab's drawing, go back to the system.
          DelegatePlatform::RestRelease{[] { ui::RenderCache::main().markPictures(); },
                                        [] {
                                          ui::RenderCache::main().dropPicturesNotDrawnSinceMark();
                                          malloc_trim(0);
                                        }}},
      *root);
  // Launching has finished once the loop runs.
  loop.post([] { delegate->applicationDidFinishLaunching(); });
  loop.run();
  delegate->applicationWillTerminate();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  brim::HttpClient::registerTypes();
  std::vector<std::string> args(argv, argv + argc);
  switch (brim::launchMode(args)) {
    case brim::LaunchMode::apercu:
      brim::NuveloFoyer::setImages(&brim::ecrireApercus);
      brim::NuveloFoyer::apercu(readFile(args[2]), readFile(args[3]), args[4], brim::UserDefaults::standard(),
                                brim::HttpClient::shared());
      return 0;
    case brim::LaunchMode::essai:
      return brim::NuveloFoyer::essai(brim::UserDefaults::standard(), brim::HttpClient::shared(),
                                      brim::GlibMainQueue::shared(),
                                      brim::DesktopSecretStore::create(brim::UserDefaults::standardFolder(),
                                                                       brim::DesktopSecretStore::Access::readOnly));
    case brim::LaunchMode::application:
      return runApplication(argc, argv);
  }
  return 0;
}
