// brimlet-webhost drawing its page into memory shared with us, as it does
// where no window can be embedded: the real host, started as the program
// starts it, with no window on the X server the test runs; its frames
// painted by our widget and probed there, and our pointer and keys reaching
// the page's DOM.
#include "platform/WebHostView.h"

#include "base/ManualQueue.h"
#include "support/Peers.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace brim {
namespace {

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};
std::ostream& operator<<(std::ostream& os, const Rgb& c) { return os << "rgb(" << c.r << "," << c.g << "," << c.b << ")"; }

// The process and its descendants, from /proc.
std::set<pid_t> processTree(pid_t root) {
  std::set<pid_t> tree{root};
  for (bool grew = true; grew;) {
    grew = false;
    for (pid_t p : std::set<pid_t>(tree)) {
      std::ifstream children("/proc/" + std::to_string(p) + "/task/" + std::to_string(p) + "/children");
      for (pid_t c; children >> c;) grew |= tree.insert(c).second;
    }
  }
  return tree;
}

// Windows on the X server (mapped or not) that name one of these processes
// as theirs.
int windowsOf(const std::set<pid_t>& processes) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return -1;
  const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
  int found = 0;
  std::function<void(Window)> walk = [&](Window w) {
    Atom type;
    int format;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) == Success && data) {
      if (n == 1 && format == 32 && processes.count(pid_t(*reinterpret_cast<unsigned long*>(data)))) ++found;
      XFree(data);
    }
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &count)) {
      for (unsigned i = 0; i < count; ++i) walk(children[i]);
      if (children) XFree(children);
    }
  };
  walk(DefaultRootWindow(d));
  XCloseDisplay(d);
  return found;
}

class WebHostSurfaceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("BRIMLET_WEBHOST_FRAMES", "1", 1);
    if (std::getenv("DISPLAY")) ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }
  void SetUp() override {
    BRIM_NEEDS_DISPLAY();
    ASSERT_TRUE(WebHostView::available()) << WebHostView::hostPath();
    view = std::make_unique<WebHostView>(WebViewConfig{});
    view->onPageProcessEnded = [this] { ++ended; };
    ASSERT_NE(view->surface(), nullptr) << "the host draws in a window";
    area = static_cast<GtkWidget*>(view->nativeWidget());
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
    gtk_container_add(GTK_CONTAINER(window), area);
    gtk_widget_show_all(window);
  }
  void TearDown() override {
    view.reset();
    if (window) gtk_widget_destroy(window);
  }

  // Real time: the host's frames come when Chromium draws them.
  bool runFor(const std::function<bool()>& pred, double seconds) {
    return queue.runUntil(pred, Seconds{seconds});
  }
  void load(const std::string& html) {
    view->loadHTML(html, "http://127.0.0.1/");
    ASSERT_GT(view->hostProcess(), 0);
  }
  std::optional<std::string> eval(const std::string& script) {
    std::optional<ScriptResult> got;
    view->evaluate(script, [&](const ScriptResult& r) { got = r; });
    runFor([&] { return got.has_value(); }, 30);
    if (!got || !got->ok) return std::nullopt;
    return got->json;
  }
  // The widget as it paints itself now, at (x, y).
  Rgb probe(int x, int y) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(s);
    gtk_widget_draw(area, cr);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    std::uint32_t p;
    std::memcpy(&p, cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + x * 4, 4);
    cairo_surface_destroy(s);
    return {int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff)};
  }
  bool shows(int x, int y, Rgb colour) {
    return runFor([&] { return probe(x, y) == colour; }, 60);
  }
  std::uint64_t framesSent() {
    auto* f = view->surface()->frames();
    return f ? f->framesTaken() + f->framesSkipped() + (f->frameWaits() ? 1 : 0) : 0;
  }
  void send(GdkEvent* e) {
    gtk_widget_event(area, e);
    gdk_event_free(e);
  }
  void click(double x, double y) {
    for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
      GdkEvent* e = gdk_event_new(type);
      e->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(area)));
      e->button.x = x;
      e->button.y = y;
      e->button.button = 1;
      e->button.state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0;
      send(e);
    }
  }
  void move(double x, double y) {
    GdkEvent* e = gdk_event_new(GDK_MOTION_NOTIFY);
    e->motion.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(area)));
    e->motion.x = x;
    e->motion.y = y;
    send(e);
  }
  void type(guint keyval) {
    for (GdkEventType t : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
      GdkEvent* e = gdk_event_new(t);
      e->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(area)));
      e->key.keyval = keyval;
      send(e);
    }
  }

  static constexpr int kWidth = 320, kHeight = 180;
  ManualQueue queue;
  ScopedMainQueue scoped{queue};
  std::unique_ptr<WebHostView> view;
  GtkWidget* area = nullptr;
  GtkWidget* window = nullptr;
  int ended = 0;
};

TEST_F(WebHostSurfaceTest, ThePageIsPaintedFromSharedMemoryOnlyWhenItChangesAndTheHostHasNoWindow) {
  load(R"html(<body style="margin:0;background:rgb(0,128,255)"><div id="d" style="position:absolute;left:200px;top:100px;width:60px;height:40px;background:rgb(255,0,0)"></div>)html");
  ASSERT_TRUE(shows(220, 120, {255, 0, 0})) << "the page was never painted; it shows " << probe(220, 120);
  EXPECT_EQ(probe(10, 10), (Rgb{0, 128, 255}));
  EXPECT_EQ(probe(199, 120), (Rgb{0, 128, 255})) << "the page is not at the screen's pixels";
  EXPECT_EQ(probe(kWidth - 1, kHeight - 1), (Rgb{0, 128, 255})) << "the page is not at the widget's size";

  // A change reaches the screen.
  ASSERT_TRUE(eval("document.getElementById('d').style.background = 'rgb(0,255,0)', 1"));
  ASSERT_TRUE(shows(220, 120, {0, 255, 0}));
  // Nothing changes: no frame comes (once the change has settled).
  runFor([] { return false; }, 1);
  const std::uint64_t still = framesSent();
  runFor([] { return false; }, 2);
  EXPECT_EQ(framesSent(), still) << "frames while nothing changed";

  // Hidden, the page draws nothing however it changes; shown again, the change shows.
  gtk_widget_hide(window);
  ASSERT_TRUE(eval("document.getElementById('d').style.background = 'rgb(255,255,0)', 1"));
  runFor([] { return false; }, 1);
  EXPECT_EQ(framesSent(), still) << "a hidden page drew";
  gtk_widget_show_all(window);
  ASSERT_TRUE(shows(220, 120, {255, 255, 0}));

  // Not one window of the host's, shown or not, on the X server.
  EXPECT_EQ(windowsOf(processTree(view->hostProcess())), 0);
  EXPECT_EQ(ended, 0);
}

TEST_F(WebHostSurfaceTest, AClickKeysAndTheWheelOverThePictureReachThePage) {
  load(R"html(<body style="margin:0;background:rgb(0,0,0)"><input id="i" style="position:absolute;left:20px;top:20px;width:200px;height:30px;background:rgb(255,255,255)"><script>
window.clicks = [];
addEventListener("mousedown", (e) => clicks.push([e.clientX, e.clientY, e.button]));
window.wheels = [];
addEventListener("wheel", (e) => wheels.push([e.clientX, e.clientY, Math.sign(e.deltaY)]));
</script>)html");
  ASSERT_TRUE(shows(100, 35, {255, 255, 255})) << "the field was never painted";
  // Chromium drops input for a while after a page's first paint: clicks
  // beside the field until the page sees one.
  ASSERT_TRUE(runFor([&] {
    click(300, 150);
    runFor([] { return false; }, 0.2);
    return eval("clicks.length > 0") == "true";
  }, 30)) << "the page never saw a click";
  ASSERT_TRUE(eval("clicks = [], 1"));
  click(40, 35);
  ASSERT_TRUE(runFor([&] { return eval("JSON.stringify(clicks)") == R"("[[40,35,0]]")"; }, 30)) << *eval("JSON.stringify(clicks)");
  for (guint k : {guint(GDK_KEY_a), guint(GDK_KEY_B), guint(GDK_KEY_eacute), guint(GDK_KEY_BackSpace), guint(GDK_KEY_c)}) type(k);
  EXPECT_TRUE(runFor([&] { return eval("document.getElementById('i').value") == R"("aBc")"; }, 30))
      << *eval("document.getElementById('i').value");
  EXPECT_EQ(eval("document.activeElement.id"), R"("i")");

  GdkEvent* wheel = gdk_event_new(GDK_SCROLL);
  wheel->scroll.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(area)));
  wheel->scroll.x = 150;
  wheel->scroll.y = 100;
  wheel->scroll.direction = GDK_SCROLL_DOWN;
  send(wheel);
  EXPECT_TRUE(runFor([&] { return eval("JSON.stringify(wheels)") == R"("[[150,100,1]]")"; }, 30))
      << *eval("JSON.stringify(wheels)");
}

}  // namespace
}  // namespace brim
