// Keeps one hidden web view running, as the island keeps a page bridge's:
// 1 x 1, nearly transparent, in a shown window. Loads the URL given (or a
// small page of its own), prints "ready" once the page has posted on the
// "vey" channel or finished loading, then idles until killed. Used to
// measure what a hidden web view costs (scripts/measure-web.sh).
#include "base/GlibMainQueue.h"
#include "platform/WebKitWebView.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "web_idle: no display\n");
    return 2;
  }
  brim::WebKitWebView view({.mediaPlaysWithoutUserAction = true, .mediaCapture = true});
  bool told = false;
  auto ready = [&] {
    if (told) return;
    told = true;
    std::printf("ready\n");
    std::fflush(stdout);
  };
  view.addMessageChannel("vey", [&](const std::string&) { ready(); });
  view.onNavigationFinished = ready;
  view.setOpacity(0.001);
  view.setTakesPointerInput(false);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), 1, 1);
  gtk_container_add(GTK_CONTAINER(window), static_cast<GtkWidget*>(view.nativeWidget()));
  gtk_widget_show_all(window);

  if (argc > 1)
    view.load(argv[1]);
  else
    view.loadHTML(
        "<!doctype html><meta charset=utf-8><title>bridge</title><script>"
        "window.veyBridge = { receive(code) { return code; } };"
        "window.webkit.messageHandlers.vey.postMessage({type: 'ready'});"
        "</script>",
        "https://bridge.invalid/brimlet-bridge.html");
  brim::GlibMainQueue::shared().run();
  return 0;
}
