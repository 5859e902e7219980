// Files and text dragged from another X client onto the island, with a real
// GTK drag source, the real program and a compositor.
#include "../screen/IslandLayout.h"
#include "../screen/ScreenFixture.h"
#include "support/TestHttpServer.h"
#include "support/BuildPaths.h"

#include "support/Json.h"
#include "support/SavedSettings.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace brim::test;
namespace fs = std::filesystem;

namespace {

// The panel hangs from the top centre of the 1728 × 1117 screen.
// The drag source's window: 160 × 160 at (20, 300), left of the panel.
constexpr int kSourceX = 100, kSourceY = 380;
const Rgb kOrange{240, 140, 20};
// The default accent, in which the island outlines a drop it would take.
const Rgb kAccent{107, 140, 255};

bool near(Rgb a, Rgb b, int tolerance = 16) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// Whether pred stays false for the whole period, looked at as often as
// eventually() looks: catches a state that shows only for a moment.
bool never(const std::function<bool()>& pred, double seconds) {
  bool seen = false;
  eventually([&] { return (seen = pred()); }, seconds);
  return !seen;
}

void xdotool(std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  run(std::move(args));
}

void moveTo(int x, int y) { xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y)}); }

// Moves the pointer from where it is to (x, y) in steps of about 40 pixels,
// as a hand would, so that the drag source sees each position.
void glide(int fromX, int fromY, int x, int y) {
  int steps = std::max(1, int(std::hypot(x - fromX, y - fromY) / 40));
  for (int i = 1; i <= steps; ++i) moveTo(fromX + (x - fromX) * i / steps, fromY + (y - fromY) * i / steps);
}

// The drag source tool as a real process; collects the lines it prints.
struct DragSource {
  GSubprocess* proc = nullptr;
  GDataInputStream* out = nullptr;
  GCancellable* cancel = g_cancellable_new();
  std::vector<std::string> lines;
  bool reading = false;

  // exe: the tool to run (the drop target helper speaks the same way).
  explicit DragSource(std::vector<std::string> args, const char* exe = brim::paths::kDragSource) {
    args.insert(args.begin(), exe);
    std::vector<const char*> argv;
    for (auto& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    proc = g_subprocess_newv(argv.data(), G_SUBPROCESS_FLAGS_STDOUT_PIPE, nullptr);
    if (!proc) return;
    out = g_data_input_stream_new(g_subprocess_get_stdout_pipe(proc));
    readLine();
  }
  void readLine() {
    reading = true;
    g_data_input_stream_read_line_async(
        out, G_PRIORITY_DEFAULT, cancel,
        +[](GObject* stream, GAsyncResult* res, gpointer data) {
          auto* self = static_cast<DragSource*>(data);
          self->reading = false;
          gchar* line = g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(stream), res, nullptr, nullptr);
          if (!line) return;
          self->lines.push_back(line);
          g_free(line);
          self->readLine();
        },
        this);
  }
  bool waitFor(const std::string& line) {
    return eventually([&] { return std::find(lines.begin(), lines.end(), line) != lines.end(); });
  }
  ~DragSource() {
    if (!proc) {
      g_object_unref(cancel);
      return;
    }
    g_subprocess_force_exit(proc);
    g_subprocess_wait(proc, nullptr, nullptr);
    g_cancellable_cancel(cancel);
    // The pending read calls back (cancelled) before this object goes.
    eventually([&] { return !reading; }, 5);
    g_object_unref(out);
    g_object_unref(proc);
    g_object_unref(cancel);
  }
};

struct DropOnScreen : ScreenFixture {
  std::string files;  // a folder of files to drag

  void SetUp() override {
    ScreenFixture::SetUp();
    if (HasFatalFailure()) return;
    files = folder + "/files";
    fs::create_directories(files);
  }
  void TearDown() override {
    xdotool({"mouseup", "1"});  // never leave a drag or a grab behind
    ScreenFixture::TearDown();
  }
  std::string file(const std::string& name) {
    std::string path = files + "/" + name;
    std::ofstream(path) << name;
    return path;
  }
  // The shelf as the program saved it; none while it has saved none.
  std::optional<std::vector<std::string>> savedShelf() const {
    return savedTexts(config + "/defaults.json", "fileShelf.paths");
  }
  static bool panelUp() {
    return eventually(programWindowUp);
  }
  static bool sourceUp() {
    return eventually([] { return near(Shot().at(kSourceX, kSourceY), kOrange, 4); });
  }
  // Presses on the source and drags until the source says the drag began.
  static void beginDrag(DragSource& source) {
    moveTo(kSourceX, kSourceY);
    xdotool({"mousedown", "1"});
    glide(kSourceX, kSourceY, kSourceX + 60, kSourceY);
    ASSERT_TRUE(source.waitFor("begin")) << "the drag never began";
  }
  // Carries the drag into the hot zone, waits for the island to open, then
  // moves over it so the drag looks again at what lies under the pointer.
  static void overIsland(int fromX, int fromY) {
    glide(fromX, fromY, kMidX, 20);
    ASSERT_TRUE(eventually([] { return Shot().at(kMidX - 200, 140).black(); })) << "the island did not open";
    glide(kMidX, 20, kMidX + 20, 90);
  }
  // The accent line the island draws along its left and right edges while
  // a drop over it would be taken (expanded home: 480 wide).
  static bool outlined(const Shot& shot) {
    for (int y : {60, 90, 120})
      if (!near(shot.at(kMidX - 240, y), kAccent) || !near(shot.at(kMidX + 239, y), kAccent)) return false;
    return true;
  }
  // The island black just inside its edges at width × height under the top
  // edge (away from its content and its outline), the desktop just outside.
  static bool blackIsland(const Shot& shot, int width, int height) {
    int l = kMidX - width / 2, r = kMidX + width / 2 - 1;
    return shot.at(l + 40, 3).black() && shot.at(r - 40, 3).black() && shot.at(l + 4, height / 2).black() &&
           shot.at(r - 4, height / 2).black() && shot.at(kMidX - 150, height - 4).black() &&
           shot.at(kMidX + 150, height - 4).black() && shot.at(kMidX, height + 3) == kDesktop &&
           shot.at(l - 3, height / 2) == kDesktop && shot.at(r + 3, height / 2) == kDesktop;
  }
};

}  // namespace

TEST_F(DropOnScreen, FilesDroppedOnTheIslandLandOnTheShelfAndOpenTheDropView) {
  // Names with a space and accents: the shelf keeps paths, not URL escapes.
  std::vector<std::string> paths{file("rapport final.pdf"), file("été.txt")};
  Program brimlet(brim::paths::kBrimlet, env());
  ASSERT_TRUE(panelUp());
  // At rest the island is not drawn: the desktop shows where it will open.
  ASSERT_TRUE(eventually([] { return Shot().at(kMidX - 200, 140) == kDesktop && Shot().at(kMidX - 240, 90) == kDesktop; }));
  DragSource source(paths);
  ASSERT_TRUE(sourceUp());

  beginDrag(source);
  if (HasFatalFailure()) return;
  overIsland(kSourceX + 60, kSourceY);
  if (HasFatalFailure()) return;

  // Over the island with files: the outline in the accent colour.
  ASSERT_TRUE(eventually([] { return outlined(Shot()); })) << "no drop outline";
  {
    Shot shot;
    shot.save("drop-hover.png");
    EXPECT_TRUE(blackIsland(shot, 480, 160));
  }
  EXPECT_EQ(savedShelf(), std::nullopt) << "nothing is saved before the drop";

  xdotool({"mouseup", "1"});
  ASSERT_TRUE(source.waitFor("end"));
  // The drop view, expanded: 480 × 210.
  EXPECT_TRUE(eventually([] { return blackIsland(Shot(), 480, 210); })) << "no drop view";
  Shot().save("drop-view.png");
  EXPECT_TRUE(eventually([&] { return savedShelf() == paths; }))
      << "saved: " << (savedShelf() ? nlohmann::json(*savedShelf()).dump() : "nothing");
  EXPECT_TRUE(eventually([] { return !outlined(Shot()); })) << "the outline stays after the drop";
}

TEST_F(DropOnScreen, TextDraggedOverTheIslandIsNotTaken) {
  struct Case {
    std::string name;
    std::string mode;
  };
  const std::vector<Case> cases{
      {"text as GTK text widgets offer it, six types", "--text"},
      {"text/plain alone", "--plain"},
  };
  Program brimlet(brim::paths::kBrimlet, env());
  ASSERT_TRUE(panelUp());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DragSource source({c.mode, "/etc/hosts"});  // text that looks like a path
    ASSERT_TRUE(sourceUp());
    beginDrag(source);
    if (HasFatalFailure()) return;
    overIsland(kSourceX + 60, kSourceY);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(never([] { return outlined(Shot()); }, 2)) << "the island offers to take text";
    Shot().save("text-over-island" + c.mode + ".png");
    xdotool({"mouseup", "1"});
    ASSERT_TRUE(source.waitFor("end"));
    // Still the home under the pointer, not the drop view (210 high).
    EXPECT_TRUE(never([] { return Shot().at(kMidX - 150, 200).black(); }, 1)) << "the drop view opened";
    EXPECT_TRUE(blackIsland(Shot(), 480, 160));
    EXPECT_EQ(savedShelf(), std::nullopt);
    // Away, so the island closes before the next drag.
    glide(kMidX + 20, 90, kMidX, 700);
    ASSERT_TRUE(eventually([] { return Shot().at(kMidX - 200, 140) == kDesktop; }));
  }
}

TEST_F(DropOnScreen, AMouseUpWithoutANewDragAddsNothing) {
  const std::string first = file("premier.txt"), second = file("second.txt");
  Program brimlet(brim::paths::kBrimlet, env());
  ASSERT_TRUE(panelUp());
  {
    DragSource source({first});
    ASSERT_TRUE(sourceUp());
    beginDrag(source);
    if (HasFatalFailure()) return;
    overIsland(kSourceX + 60, kSourceY);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(eventually([] { return outlined(Shot()); }));
    xdotool({"mouseup", "1"});
    ASSERT_TRUE(source.waitFor("end"));
    ASSERT_TRUE(eventually([&] { return savedShelf() == std::vector{first}; }));
  }
  // A second drag of files passes over the island and is let go on the
  // desktop: the drop is refused and the island closes.
  {
    DragSource source({second});
    ASSERT_TRUE(sourceUp());
    beginDrag(source);
    if (HasFatalFailure()) return;
    overIsland(kSourceX + 60, kSourceY);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(eventually([] { return outlined(Shot()); }));
    glide(kMidX + 20, 90, 600, 700);
    xdotool({"mouseup", "1"});
    ASSERT_TRUE(source.waitFor("end"));
    ASSERT_TRUE(eventually([] { return Shot().at(kMidX - 200, 140) == kDesktop; }));
  }
  // Back over the island, which opens on the drop view again, and a click
  // on it: a mouse-up with no new drag.
  glide(600, 700, kMidX, 20);
  ASSERT_TRUE(eventually([] { return blackIsland(Shot(), 480, 210); }));
  moveTo(kMidX + 200, 200);
  xdotool({"click", "1"});
  // Away again; once the island has closed the click has long been handled.
  glide(kMidX + 200, 200, kMidX, 700);
  ASSERT_TRUE(eventually([] { return Shot().at(kMidX - 200, 140) == kDesktop; }));
  EXPECT_EQ(savedShelf(), std::vector{first});
}

namespace {

// The shelf's first tile on the drop view (480 wide at the top centre):
// the shelf box starts 16 + 100 + 12 points in, its tiles 13 further, 52
// wide; their pictures some 110 points down.
constexpr int kTileX = kMidX - 240 + 128 + 13 + 26, kTileY = 110;
// The middle of the shelf box (194 wide, 140 high under the tab bar).
constexpr int kShelfBoxX = kMidX - 240 + 128 + 97, kShelfBoxY = 124;
// The drop target helper's window: 160 × 160 at (1200, 300).
constexpr int kTargetX = 1280, kTargetY = 380;
const Rgb kGreen{40, 180, 90};

std::string uriOf(const std::string& path) {
  gchar* u = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string out = u ? u : "";
  g_free(u);
  return out;
}

}  // namespace

// Puts files on the shelf through the island, which opens on the drop view.
#define BRIM_SHELVE(...)                                                              \
  {                                                                                   \
    DragSource source({__VA_ARGS__});                                                 \
    ASSERT_TRUE(sourceUp());                                                          \
    beginDrag(source);                                                                \
    if (HasFatalFailure()) return;                                                    \
    overIsland(kSourceX + 60, kSourceY);                                              \
    if (HasFatalFailure()) return;                                                    \
    /* Let go once the island shows it takes the files, as a user does. */           \
    ASSERT_TRUE(eventually([] { return outlined(Shot()); })) << "no drop outline";  \
    xdotool({"mouseup", "1"});                                                        \
    ASSERT_TRUE(source.waitFor("end"));                                               \
    ASSERT_TRUE(eventually([] { return blackIsland(Shot(), 480, 210); })) << "no drop view"; \
  }

TEST_F(DropOnScreen, ATileDraggedOutStaysWhenLetGoOnNothingAndLeavesOnceAnotherApplicationTakesIt) {
  const std::string a = file("tuile à glisser.txt");
  Program brimlet(brim::paths::kBrimlet, env());
  ASSERT_TRUE(panelUp());
  BRIM_SHELVE(a);
  ASSERT_TRUE(eventually([&] { return savedShelf() == std::vector{a}; }));
  DragSource target({"--at", "1200", "300"}, brim::paths::kDropTarget);
  ASSERT_TRUE(target.waitFor("ready"));
  ASSERT_TRUE(eventually([] { return near(Shot().at(kTargetX, kTargetY), kGreen, 4); })) << "no drop target";

  // Out of the island and let go over the desktop: nothing takes it.
  glide(kMidX + 20, 90, kTileX, kTileY);
  xdotool({"mousedown", "1"});
  glide(kTileX, kTileY, kTileX + 30, kTileY + 60);
  Shot().save("tile-lifted.png");
  glide(kTileX + 30, kTileY + 60, 600, 700);
  xdotool({"mouseup", "1"});
  EXPECT_TRUE(never([&] { return savedShelf() != std::vector{a}; }, 2)) << "the file left the shelf";
  EXPECT_TRUE(std::find(target.lines.begin(), target.lines.end(), "drop") == target.lines.end());

  // Back to the island, and this time onto the other application.
  glide(600, 700, kMidX, 20);
  ASSERT_TRUE(eventually([] { return blackIsland(Shot(), 480, 210); })) << "no drop view";
  Shot().save("tile-back.png");
  glide(kMidX, 20, kTileX, kTileY);
  xdotool({"mousedown", "1"});
  glide(kTileX, kTileY, kTargetX, kTargetY);
  Shot().save("tile-over-target.png");
  xdotool({"mouseup", "1"});
  ASSERT_TRUE(target.waitFor("done")) << "the helper got no drop";
  EXPECT_EQ(target.lines, (std::vector<std::string>{"ready", "drop", "uri " + uriOf(a), "done"}));
  EXPECT_TRUE(eventually([&] { return savedShelf() == std::vector<std::string>{}; }))
      << "saved: " << (savedShelf() ? nlohmann::json(*savedShelf()).dump() : "nothing");
}

TEST_F(DropOnScreen, FilesDroppedOnTheShelfBoxArriveOneByOne) {
  const std::string a = file("a.txt"), c = file("c.txt"), d = file("d.txt");
  Program brimlet(brim::paths::kBrimlet, env());
  ASSERT_TRUE(panelUp());
  BRIM_SHELVE(a);
  ASSERT_TRUE(eventually([&] { return savedShelf() == std::vector{a}; }));
  {
    DragSource source({c, d});
    ASSERT_TRUE(sourceUp());
    // Away from the island, which closes, then the drag back over it.
    glide(kMidX + 20, 90, kSourceX, kSourceY);
    ASSERT_TRUE(eventually([] { return Shot().at(kMidX - 200, 140) == kDesktop; }));
    beginDrag(source);
    if (HasFatalFailure()) return;
    glide(kSourceX + 60, kSourceY, kMidX, 20);
    ASSERT_TRUE(eventually([] { return blackIsland(Shot(), 480, 210); })) << "the drop view did not open";
    glide(kMidX, 20, kShelfBoxX, kShelfBoxY);
    glide(kShelfBoxX, kShelfBoxY, kShelfBoxX + 10, kShelfBoxY + 5);
    Shot().save("shelf-box-hover.png");
    xdotool({"mouseup", "1"});
    ASSERT_TRUE(source.waitFor("end"));
  }
  // One addition per file, in turn: the last is first. The island's own
  // drop would have put both in front in their order (c, d).
  EXPECT_TRUE(eventually([&] { return savedShelf() == std::vector{d, c, a}; }))
      << "saved: " << (savedShelf() ? nlohmann::json(*savedShelf()).dump() : "nothing");
}

namespace {

// The drop page: logs to its server when it is ready and at each call.
constexpr const char* kDropPage = R"(<!doctype html><meta charset="utf-8"><script>
const log = (o) => fetch("/log", {method: "POST", body: JSON.stringify(o)});
window.veyBridge = {
  send(b64, name, code) { log({call: "send", name, code}); },
  receive(code) { log({call: "receive", code}); },
};
window.webkit.messageHandlers.vey.postMessage({type: "ready"});
log({call: "ready"});
</script>)";

void onDropTab(brim::AppRoot& r) { r.island.view = brim::AppView::drop; }

}  // namespace

TEST_F(DropOnScreen, ACodeTypedInTheCodeFieldReachesThePageOnce) {
  brim::TestHttpServer page;
  page.reply("GET", "/brimlet-bridge.html",
             {.headers = {{"Content-Type", "text/html; charset=utf-8"}}, .body = kDropPage});
  page.reply("POST", "/log", {.status = 204});
  auto calls = [&](const std::string& name) {
    std::vector<std::string> out;
    for (const auto& r : page.received()) {
      if (r.path != "/log") continue;
      auto call = nlohmann::json::parse(r.body, nullptr, false);
      if (call.is_object() && call.value("call", "") == name) out.push_back(call.value("code", ""));
    }
    return out;
  };
  writeSettings({{"vey.system.dropURL", "http://127.0.0.1:" + std::to_string(page.port())}});

  // The demo holds the island open on the home, as the layout below has it.
  Program brimlet(brim::paths::kBrimlet, env({{"BRIMLET_DEMO", "musicx"}}));
  ASSERT_TRUE(panelUp());
  ASSERT_TRUE(eventually([] { return Shot().at(kMidX, 150).black(); })) << "the island did not open";
  clickAt(onScreen("tab.drop", [](brim::AppRoot&) {}));
  // The drop tab takes the keyboard, and its page says it is ready.
  ASSERT_TRUE(eventually([] { return run({"xdotool", "getwindowfocus", "getwindowname"}).rfind("Brimlet", 0) == 0; }))
      << "the drop tab did not take the keyboard";
  ASSERT_TRUE(eventually([&] { return !calls("ready").empty(); })) << "the drop page never said it was ready";

  const brim::Point field = onScreen("drop.codeField", onDropTab);
  // The field's grey box on the screen (its right end, clear of the
  // placeholder) before the click that focuses it.
  ASSERT_TRUE(eventually([&] {
    Rgb p = Shot().at(int(field.x) + 45, int(field.y) + 8);
    return p.r > 12 && p.r < 60 && p == Rgb{p.r, p.r, p.r};
  })) << "no code field on the screen";
  Shot().save("drop-tab.png");
  clickAt(field);
  run({"xdotool", "type", "--delay", "80", "ab-12 cd"});
  ASSERT_TRUE(eventually([&] { return !calls("receive").empty(); })) << "the typed code never reached the page";
  Shot().save("drop-code-typed.png");
  // Time for a second call that must not come.
  eventually([] { return false; }, 2);
  EXPECT_EQ(calls("receive"), std::vector<std::string>{"AB12CD"});
}

namespace {

// The card a dragged tile carries: 64 × 70 picture, 10 of padding, tilted
// 5°: about 84 × 110 around the pointer (the name adds a line), in its dark
// grey, with the desktop round it.
constexpr int kCardWidth = 84;
const Rgb kCardGrey{26, 26, 26};

// Where the desktop stops on either side of the pointer along its row: the
// card's left and right ends. A picture cut short, drawn at another scale
// or standing on a square of another colour shows in these ends.
std::pair<int, int> cardRow(const Shot& shot, int x, int y) {
  int l = x - 150, r = x + 150;
  while (l < x && shot.at(l + 1, y) == kDesktop) ++l;
  while (r > x && shot.at(r - 1, y) == kDesktop) --r;
  return {l + 1, r - 1};
}

}  // namespace

struct DropOnBareScreen : DropOnScreen {
  DropOnBareScreen() { startsCompositor = false; }
};

// Drags the shelf's one tile out over the desktop and looks at the picture
// under the pointer; lets go over nothing.
#define BRIM_LOOK_AT_THE_DRAG_CARD(shotName)                                                              \
  {                                                                                                       \
    const std::string a = file("carte.txt");                                                              \
    Program brimlet(brim::paths::kBrimlet, env());                                                                  \
    ASSERT_TRUE(panelUp());                                                                               \
    BRIM_SHELVE(a);                                                                                       \
    ASSERT_TRUE(eventually([&] { return savedShelf() == std::vector{a}; })) << "not saved";               \
    glide(kMidX + 20, 90, kTileX, kTileY);                                                                \
    xdotool({"mousedown", "1"});                                                                          \
    glide(kTileX, kTileY, kTileX + 30, kTileY + 60);                                                      \
    constexpr int kX = 500, kY = 600;                                                                     \
    glide(kTileX + 30, kTileY + 60, kX, kY);                                                              \
    /* The card's grey beside its picture, then the whole card settled. */                               \
    ASSERT_TRUE(eventually([] { return near(Shot().at(kX - 37, kY), kCardGrey, 6); })) << "no drag card"; \
    ASSERT_TRUE(settles([] {                                                                              \
      Shot s;                                                                                             \
      auto [l, r] = cardRow(s, kX, kY);                                                                   \
      return r - l;                                                                                       \
    })) << "the card never settled";                                                                                                \
    Shot shot;                                                                                            \
    shot.save(shotName);                                                                                  \
    auto [l, r] = cardRow(shot, kX, kY);                                                                  \
    EXPECT_NEAR(r - l + 1, kCardWidth, 6) << l << "…" << r;                                               \
    EXPECT_NEAR((l + r) / 2.0, kX, 4) << "the card is not centred under the pointer";                     \
    /* Its corners are rounded and it stands tilted: the desktop shows */                                 \
    /* just outside them, where a square picture would be black. */                                       \
    for (auto [dx, dy] : {std::pair{-50, -62}, {50, -62}, {-50, 62}, {50, 62}, {-55, 0}, {55, 0}})        \
      EXPECT_EQ(shot.at(kX + dx, kY + dy), kDesktop) << dx << "," << dy;                                  \
    /* Top and bottom: the card's grey a little inside its ends. */                                       \
    int top = kY, bottom = kY;                                                                            \
    while (top > kY - 200 && !(shot.at(kX, top - 1) == kDesktop)) --top;                                  \
    while (bottom < kY + 200 && !(shot.at(kX, bottom + 1) == kDesktop)) ++bottom;                         \
    EXPECT_GT(bottom - top, 95) << top << "…" << bottom;                                                  \
    EXPECT_LT(bottom - top, 125) << top << "…" << bottom;                                                 \
    xdotool({"mouseup", "1"});                                                                            \
    EXPECT_TRUE(never([&] { return savedShelf() != std::vector{a}; }, 2))                                 \
        << "saved: " << (savedShelf() ? nlohmann::json(*savedShelf()).dump() : "nothing");                 \
  }

TEST_F(DropOnScreen, ADraggedTileCarriesItsCardAtTheScreensScale) { BRIM_LOOK_AT_THE_DRAG_CARD("drag-card.png"); }

TEST_F(DropOnBareScreen, ADraggedTileCarriesItsCardWithoutACompositor) { BRIM_LOOK_AT_THE_DRAG_CARD("drag-card-bare.png"); }

namespace {

// A drop page that hands over a file for any code typed: "reçu.txt".
constexpr const char* kGivingPage = R"(<!doctype html><meta charset="utf-8"><script>
window.veyBridge = {
  send() {},
  receive(code) {
    window.webkit.messageHandlers.vey.postMessage({type: "received", name: "reçu.txt", b64: "cmXDp3U="});
  },
};
window.webkit.messageHandlers.vey.postMessage({type: "ready"});
</script>)";

void received(brim::AppRoot& r) {
  r.island.view = brim::AppView::drop;
  r.dropBridge.lastReceivedURL = std::string("file:///tmp/re%C3%A7u.txt");
}

// A file comes through the web drop: the overlay's buttons stand on the
// island with its black under them, and a click where "Fermer" is drawn
// brings the boxes back.
void lookAtTheReceivedOverlay(DropOnScreen& t, const std::string& shotName) {
  brim::TestHttpServer page;
  page.reply("GET", "/brimlet-bridge.html",
             {.headers = {{"Content-Type", "text/html; charset=utf-8"}}, .body = kGivingPage});
  t.writeSettings({{"vey.system.dropURL", "http://127.0.0.1:" + std::to_string(page.port())}});
  // The received file goes to a downloads folder of the test's own.
  const std::string xdg = t.folder + "/xdg", downloads = t.folder + "/downloads";
  fs::create_directories(xdg);
  fs::create_directories(downloads);
  std::ofstream(xdg + "/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << downloads << "\"\n";

  Program brimlet(brim::paths::kBrimlet, t.env({{"BRIMLET_DEMO", "musicx"}, {"XDG_CONFIG_HOME", xdg}}));
  ASSERT_TRUE(DropOnScreen::panelUp());
  ASSERT_TRUE(eventually([] { return Shot().at(kMidX, 150).black(); })) << "the island did not open";
  clickAt(onScreen("tab.drop", [](brim::AppRoot&) {}));
  const brim::Point field = onScreen("drop.codeField", onDropTab);
  auto fieldShows = [field] {
    Rgb p = Shot().at(int(field.x) + 45, int(field.y) + 8);
    return p.r > 12 && p.r < 60 && p == Rgb{p.r, p.r, p.r};
  };
  ASSERT_TRUE(eventually(fieldShows)) << "no code field on the screen";
  clickAt(field);
  run({"xdotool", "type", "--delay", "80", "ab12cd"});

  // "Fermer": a 100 × 36 pill, white at 10 % over the black.
  const brim::Point close = onScreen("drop.close", received);
  const int x = int(close.x), y = int(close.y), bottom = int(close.y + 18);
  ASSERT_TRUE(eventually([&] {
    Rgb p = Shot().at(x - 40, y);
    return p.r > 15 && p.r < 40 && p == Rgb{p.r, p.r, p.r};
  })) << "no \"Fermer\" pill on the screen";
  Shot shot;
  shot.save(shotName);
  // Under its text, clear of the rounded ends.
  EXPECT_TRUE(shot.at(x, bottom - 3) == shot.at(x - 40, y)) << "the pill's bottom is drawn";
  EXPECT_TRUE(shot.at(x, bottom + 4).black()) << "the island's black under the pill";
  EXPECT_TRUE(fs::exists(downloads + "/reçu.txt"));

  // "Ouvrir": the white pill beside it.
  const brim::Point open = onScreen("drop.open", received);
  EXPECT_GT(shot.at(int(open.x) - 40, int(open.y)).r, 240) << "no \"Ouvrir\" pill on the screen";

  clickAt(close);
  // The boxes come back, the received file on the shelf.
  EXPECT_TRUE(eventually([&] { return Shot().at(int(open.x) - 40, int(open.y)).r < 120; })) << "the overlay stayed";
  EXPECT_TRUE(eventually([&] { return t.savedShelf() == std::vector<std::string>{downloads + "/reçu.txt"}; }));
}

}  // namespace

TEST_F(DropOnScreen, AReceivedFilesButtonsStandOnTheIslandAndTakeAClick) { lookAtTheReceivedOverlay(*this, "drop-received.png"); }

TEST_F(DropOnBareScreen, AReceivedFilesButtonsStandOnTheIslandWithoutACompositor) {
  lookAtTheReceivedOverlay(*this, "drop-received-bare.png");
}
