// One end of a screen cast, as the island holds it: the cast bridge over
// brimlet-webhost, its view in a window of the given size at the screen's
// top left corner, on screen only while this end watches a cast (as the
// island's cast layer shows it), and the window out of sight otherwise.
//
//   cast_peer SERVICE_URL WIDTH HEIGHT
//
// Reads commands on its standard input, one a line: "host", "join CODE",
// "stop", "resume". Writes on its standard output, one a line, what the
// bridge publishes as it changes ("phase live", "code K4T9QZ", "error TEXT"),
// "webhost PID" when a host process starts, and "up" once it takes commands.
// Ends at the end of its input.
#include "base/GlibMainQueue.h"
#include "party/CastBridge.h"
#include "platform/Permissions.h"
#include "platform/WebHostView.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using brim::CastBridge;

const char* phaseName(CastBridge::Phase p) {
  switch (p) {
    case CastBridge::Phase::idle: return "idle";
    case CastBridge::Phase::loading: return "loading";
    case CastBridge::Phase::waiting: return "waiting";
    case CastBridge::Phase::connecting: return "connecting";
    case CastBridge::Phase::connected: return "connected";
    case CastBridge::Phase::live: return "live";
    case CastBridge::Phase::reconnecting: return "reconnecting";
    case CastBridge::Phase::error: return "error";
  }
  return "?";
}

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || !gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "cast_peer: SERVICE_URL WIDTH HEIGHT, on a display\n");
    return 2;
  }
  const int width = std::atoi(argv[2]), height = std::atoi(argv[3]);
  auto& queue = brim::GlibMainQueue::shared();
  brim::ScopedMainQueue scoped{queue};
  brim::WebHostViewFactory views;
  brim::FakePermissions permissions;
  CastBridge bridge(views, argv[1], permissions);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  auto* video = static_cast<GtkWidget*>(bridge.webView().nativeWidget());
  gtk_widget_set_size_request(video, width, height);
  gtk_container_add(GTK_CONTAINER(window), video);
  gtk_widget_show(video);

  // Published values notify before they change: look once the change is in.
  auto after = [&] {
    queue.post([&] {
      if (bridge.castWatching()) gtk_widget_show(window);
      else gtk_widget_hide(window);
    });
  };
  auto phase = bridge.phase.observe([&](CastBridge::Phase p) {
    say(std::string("phase ") + phaseName(p));
    after();
  });
  auto code = bridge.code.observe([&](const std::string& c) {
    say("code " + c);
    after();
  });
  auto error = bridge.errorText.observe([&](const std::optional<std::string>& e) {
    if (e) say("error " + *e);
  });
  auto& host = static_cast<brim::WebHostView&>(bridge.webView());
  pid_t lastHost = 0;
  auto hostWatch = queue.every(brim::Seconds{0.1}, [&] {
    if (host.hostProcess() != lastHost && host.hostProcess() > 0) say("webhost " + std::to_string(host.hostProcess()));
    lastHost = host.hostProcess();
  });

  GIOChannel* in = g_io_channel_unix_new(0);
  struct Input {
    CastBridge& bridge;
    brim::GlibMainQueue& queue;
  } input{bridge, queue};
  g_io_add_watch(in, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR),
                 [](GIOChannel* ch, GIOCondition, gpointer data) -> gboolean {
                   auto& i = *static_cast<Input*>(data);
                   gchar* line = nullptr;
                   if (g_io_channel_read_line(ch, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
                     i.queue.stop();
                     return G_SOURCE_REMOVE;
                   }
                   std::string cmd = g_strchomp(line);
                   g_free(line);
                   if (cmd == "host") i.bridge.host();
                   else if (cmd.rfind("join ", 0) == 0) i.bridge.join(cmd.substr(5));
                   else if (cmd == "stop") i.bridge.stop();
                   else if (cmd == "resume") i.bridge.resume();
                   else if (cmd == "start") i.bridge.start();
                   return G_SOURCE_CONTINUE;
                 },
                 &input);
  queue.post([] { say("up"); });
  queue.run();
  g_io_channel_unref(in);
  gtk_widget_destroy(window);
  return 0;
}
