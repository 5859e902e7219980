/*
 * Shows a real web page in a GTK window and checks that drawing it brings no GL driver into this
 * process. The evidence is the process's own memory map, read before the page is loaded and again
 * after the page has reported that it was drawn. The page comes from a local HTTP server and
 * reports through a script message channel.
 */
#include "platform/SoftwareDrawing.h"

#include "base/ManualQueue.h"
#include "platform/WebKitWebView.h"
#include "support/TestHttpServer.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <fstream>
#include <string>
#include <vector>

using namespace brim;

namespace {

// The GL driver's files: the vendor's EGL and GLX, the DRI driver, LLVM.
std::vector<std::string> driverFilesMapped() {
  std::vector<std::string> found;
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    for (const char* part : {"libEGL_mesa", "libGLX_mesa", "_dri.so", "libLLVM"}) {
      if (line.find(part) != std::string::npos) {
        // The columns before the path hold no slash, so the first one starts the file name.
        found.push_back(line.substr(line.find('/')));
        break;
      }
    }
  }
  return found;
}

class SoftwareDrawingTest : public ::testing::Test {
 protected:
  // Software drawing is chosen before GTK is initialised, so the choice is in place when GTK opens
  // the display.
  static void SetUpTestSuite() {
    useSoftwareDrawing();
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs an X display";
  }

  ManualQueue queue;
  ScopedMainQueue scoped{queue};
  TestHttpServer server;
};

TEST_F(SoftwareDrawingTest, AShownPageDrawsFramesWithoutTheGLDriverInOurProcess) {
  // A driver mapped before the page is shown would make the final check meaningless. The message,
  // and with it front(), is evaluated only on failure, when the list is not empty.
  ASSERT_TRUE(driverFilesMapped().empty()) << driverFilesMapped().front();
  // Two animation frames run only once the page was drawn and shown.
  server.reply("GET", "/drawn.html", {.headers = {{"Content-Type", "text/html; charset=utf-8"}}, .body = R"(<!doctype html>
    <body style="background: #c33"><p>Bonjour</p><script>
      requestAnimationFrame(() => requestAnimationFrame(() => window.webkit.messageHandlers.vey.postMessage("drawn")));
    </script></body>)"});
  brim::WebKitWebView view(WebViewConfig{});
  std::vector<std::string> got;
  view.addMessageChannel("vey", [&](const std::string& body) { got.push_back(body); });
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 120);
  gtk_container_add(GTK_CONTAINER(window), static_cast<GtkWidget*>(view.nativeWidget()));
  gtk_widget_show_all(window);
  view.load(server.url("/drawn.html"));
  bool drawn = queue.runUntil([&] { return !got.empty(); }, ManualQueue::kPeerWait);
  // Destroyed before the assertion, so a page that never draws does not leave its window behind.
  gtk_widget_destroy(window);

  ASSERT_TRUE(drawn);
  // The message body arrives as JSON, so the string keeps its quotes.
  EXPECT_EQ(got.front(), R"("drawn")");
  std::vector<std::string> mapped = driverFilesMapped();
  EXPECT_TRUE(mapped.empty()) << mapped.front();
}

}  // namespace
