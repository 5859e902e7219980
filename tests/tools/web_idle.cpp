// Keeps hidden web views running, as the island keeps the page bridges':
// 1 x 1, nearly transparent, in a shown window. Each loads the URL given
// (or a small page of its own); prints "ready" once every page has posted
// on the "vey" channel or finished loading, then idles until killed. Used to
// measure what a hidden web view costs (scripts/measure-web.sh).
//
//   web_idle [URL|-] [number of views, default 1]
#include "base/GlibMainQueue.h"
#include "platform/WebKitWebView.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "web_idle: no display\n");
    return 2;
  }
  const char* url = argc > 1 && std::strcmp(argv[1], "-") != 0 ? argv[1] : nullptr;
  const int count = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), 1, 1);
  GtkWidget* box = gtk_fixed_new();
  gtk_container_add(GTK_CONTAINER(window), box);

  std::vector<std::unique_ptr<brim::WebKitWebView>> views;
  std::vector<bool> done(count, false);
  auto ready = [&](int i) {
    if (done[i]) return;
    done[i] = true;
    if (std::count(done.begin(), done.end(), true) == count) {
      std::printf("ready\n");
      std::fflush(stdout);
    }
  };
  for (int i = 0; i < count; ++i) {
    auto view = std::make_unique<brim::WebKitWebView>(
        brim::WebViewConfig{.mediaPlaysWithoutUserAction = true, .mediaCapture = true});
    view->addMessageChannel("vey", [&ready, i](const std::string&) { ready(i); });
    view->onNavigationFinished = [&ready, i] { ready(i); };
    view->setOpacity(0.001);
    view->setTakesPointerInput(false);
    auto* widget = static_cast<GtkWidget*>(view->nativeWidget());
    gtk_widget_set_size_request(widget, 1, 1);
    gtk_fixed_put(GTK_FIXED(box), widget, 0, 0);
    if (url)
      view->load(url);
    else
      view->loadHTML(
          "<!doctype html><meta charset=utf-8><title>bridge</title><script>"
          "window.veyBridge = { receive(code) { return code; } };"
          "window.webkit.messageHandlers.vey.postMessage({type: 'ready'});"
          "</script>",
          "https://bridge.invalid/brimlet-bridge.html");
    views.push_back(std::move(view));
  }
  gtk_widget_show_all(window);
  brim::GlibMainQueue::shared().run();
  return 0;
}
