// Files dragged onto the island from a Wayland program: the window below is
// the drag source (a real Wayland drag, started by the test's own mouse),
// the island the destination.
#include "WaylandSession.h"
#include "support/SavedSettings.h"

#include "support/Json.h"

#include <cmath>
#include <fstream>

namespace brim::test {
namespace {

// The default accent, in which the island outlines a drop it would take.
const Rgb kAccent{107, 140, 255};
// Where the drag starts, on the window below, and where it crosses the
// open island (expanded home: 480 × 160 under the top centre).
constexpr int kFromX = kMid - 500, kFromY = 600;
constexpr int kOverX = kMid + 20, kOverY = 90;

bool near(std::optional<Rgb> a, Rgb b, int tolerance = 16) {
  return a && std::abs(a->r - b.r) <= tolerance && std::abs(a->g - b.g) <= tolerance && std::abs(a->b - b.b) <= tolerance;
}

struct DropWayland : IslandWayland {
  std::string files;

  void SetUp() override {
    IslandWayland::SetUp();
    if (HasFatalFailure()) return;
    files = folder + "/files";
    std::filesystem::create_directories(files);
  }
  std::string file(const std::string& name) {
    const std::string path = files + "/" + name;
    std::ofstream(path) << name;
    return path;
  }
  // The program, its outline of a drop it would take told in the trace.
  void startTraced() { start({{"BRIMLET_TRACE", "shape,drag,island.dropOutline"}}); }

  // The shelf as the program saved it; none while it has saved none.
  std::optional<std::vector<std::string>> savedShelf() const {
    return savedTexts(folder + "/config/defaults.json", "fileShelf.paths");
  }
  std::string shelfText() const { return savedShelf() ? nlohmann::json(*savedShelf()).dump() : "nothing"; }

  // The accent along the open island's left and right edges (480 wide).
  bool outlined() const {
    const std::string png = sway->shot(kMid - 250, 50, 500, 80, "outline");
    for (int y : {10, 40, 70})
      if (!near(pixel(png, 10, y), kAccent) || !near(pixel(png, 489, y), kAccent)) return false;
    return true;
  }
  // The last drawn opacity of the drop outline the trace gave, from line `from` on.
  std::optional<bool> outlineDrawnAfter(std::size_t from, double* at = nullptr) const {
    std::optional<bool> drawn;
    auto lines = traces(*brimlet);
    for (std::size_t i = from; i < lines.size(); ++i)
      if (lines[i].what.rfind("vue island.dropOutline ", 0) == 0) {
        drawn = lines[i].what.rfind("vue island.dropOutline 0.00", 0) != 0;
        if (at) *at = lines[i].t;
      }
    return drawn;
  }
  // The drop view, expanded: 480 × 210, black below the home's 160.
  bool dropViewShows() const { return islandShowsAt(kMid - 150, 195) && islandShowsAt(kMid + 150, 195); }

  // Presses on the window below and moves until its drag begins.
  void beginDrag() {
    ASSERT_TRUE(mouse->move(kFromX, kFromY));
    ASSERT_TRUE(mouse->press());
    for (int i = 1; i <= 4 && !below->has("drag begin"); ++i) {
      ASSERT_TRUE(mouse->move(kFromX + 10 * i, kFromY));
      eventually([&] { return below->has("drag begin"); }, 0.5);
    }
    ASSERT_TRUE(eventually([&] { return below->has("drag begin"); })) << "the drag never began";
  }
  // Moves the held pointer in steps of about 20 pixels, as a hand would.
  void glide(int fromX, int fromY, int x, int y) {
    const int steps = std::max(1, int(std::hypot(x - fromX, y - fromY) / 20));
    for (int i = 1; i <= steps; ++i) ASSERT_TRUE(mouse->move(fromX + (x - fromX) * i / steps, fromY + (y - fromY) * i / steps));
  }
  void release() {
    ASSERT_TRUE(mouse->release());
    ASSERT_TRUE(eventually([&] { return below->has("drag end"); })) << "the drag never ended";
  }
};

// Files carried to the top centre open the island in its drop state (the
// outline in the accent); let go over it, they land on the shelf and the
// drop view opens. Timed from the motion into the hot zone to the first
// frame with the outline, on the program's own clock.
TEST_P(DropWayland, FilesDraggedOverTheIslandShowTheDropStateAndLandOnTheShelf) {
  // Names with a space and accents: the shelf keeps paths, not URL escapes.
  const std::vector<std::string> paths{file("rapport final.pdf"), file("été.txt")};
  startBelow({"--files", paths[0], paths[1]});
  ASSERT_FALSE(HasFatalFailure());
  startTraced();
  ASSERT_TRUE(eventually([&] { return at(kMid, 100) == kBelow; })) << "the island hides the window below at rest";

  beginDrag();
  ASSERT_FALSE(HasFatalFailure());
  glide(kFromX + 40, kFromY, kMid - 100, 60);
  ASSERT_NE(outlineDrawnAfter(0), true) << "a drop state before the drag reached the island";
  const std::size_t from = traces(*brimlet).size();
  const double sent = traceNow();
  ASSERT_TRUE(mouse->move(kMid, 0));
  double drawnAt = 0;
  ASSERT_TRUE(eventually([&] { return outlineDrawnAfter(from, &drawnAt) == true; })) << "no drop state";
  std::cout << GetParam() << ": drop state drawn " << drawnAt - sent << " s after the drag reached the top centre\n";
  glide(kMid, 0, kOverX, kOverY);
  ASSERT_TRUE(eventually([&] { return outlined(); })) << "no drop outline on the screen";
  EXPECT_EQ(savedShelf(), std::nullopt) << "something was saved before the drop";

  const std::size_t beforeDrop = traces(*brimlet).size();
  release();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(eventually([&] { return savedShelf() == paths; })) << "saved: " << shelfText();
  EXPECT_TRUE(eventually([&] { return dropViewShows(); })) << "no drop view";
  EXPECT_TRUE(eventually([&] { return outlineDrawnAfter(beforeDrop) == false; })) << "the outline stays after the drop";
  EXPECT_FALSE(below->has("drag failed")) << "the source was told the drop failed";
  // The pointer is over the island after the drop: leaving closes it.
  const std::size_t dropped = traces(*brimlet).size();
  ASSERT_TRUE(mouse->move(kMid, 700));
  EXPECT_TRUE(eventually([&] { return shownAfter(dropped) == false; })) << "the island stayed open";
}

// Files carried over the open island and on, let go on the window below:
// the drop state ends, the island closes once the drag has left it (no
// pointer crossing of ours follows a drag), and nothing is shelved.
TEST_P(DropWayland, ADragThatLeavesWithoutDroppingClosesTheIslandAndAddsNothing) {
  const std::string path = file("resté.txt");
  startBelow({"--files", path});
  ASSERT_FALSE(HasFatalFailure());
  startTraced();
  ASSERT_TRUE(eventually([&] { return at(kMid, 100) == kBelow; }));
  beginDrag();
  ASSERT_FALSE(HasFatalFailure());
  glide(kFromX + 40, kFromY, kMid, 0);
  ASSERT_TRUE(eventually([&] { return islandShowsAt(kMid, 100); })) << "the island did not open";
  glide(kMid, 0, kOverX, kOverY);
  ASSERT_TRUE(eventually([&] { return outlined(); })) << "no drop state";
  const std::size_t from = traces(*brimlet).size();
  glide(kOverX, kOverY, kMid + 400, 700);
  // Still held: the island closes on the drag's leaving alone.
  EXPECT_TRUE(eventually([&] { return shownAfter(from) == false; })) << "the island stayed open after the drag left";
  EXPECT_TRUE(eventually([&] { return at(kMid, 100) == kBelow; }));
  release();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(below->has("drag failed")) << "the window below took its own drag?";
  EXPECT_EQ(outlineDrawnAfter(from), false);
  EXPECT_EQ(savedShelf(), std::nullopt) << "saved: " << shelfText();
}

// What is not a file of this machine, let go over the island, is not
// taken: the source hears the drop failed, no drop view opens, the shelf
// gets none of it; real files among it are taken. Text never shows the
// drop state; a list of any length leaves the program answering. The cases
// that shelve come last and shelve the same file.
TEST_P(DropWayland, WhatIsNotAFileIsNotTaken) {
  const std::string real = file("vrai.txt");
  const std::string realURI = "file://" + real;  // no character of it needs escaping
  auto list = [&](const std::string& name, const std::string& content) {
    const std::string at = folder + "/" + name;
    std::ofstream(at, std::ios::binary) << content;
    return at;
  };
  std::string huge;
  for (int i = 0; i < 200000; ++i) huge += "file://" + files + "/absent-" + std::to_string(i) + "\r\n";
  struct Case {
    std::string name;
    std::vector<std::string> offer;
    bool outline;                     // the drop state shows
    std::optional<std::vector<std::string>> shelved;
  };
  const std::vector<Case> cases{
      {"text naming a file", {"--plain", real}, false, std::nullopt},
      {"web and other addresses",
       {"--uri-list", list("web.list", "http://example.com/a.txt\r\nftp://example.com/b\r\nsmb://serveur/partage/c\r\n")}, true,
       std::nullopt},
      {"files that do not exist, another host's",
       {"--uri-list", list("absent.list", "file://" + files + "/absent.txt\r\nfile://ailleurs" + real + "\r\n")},
       true, std::nullopt},
      {"not a list at all", {"--uri-list", list("junk.list", std::string("\0\xff\xfe<>\r\n\r\nfile\r\n", 15))}, true,
       std::nullopt},
      {"a real file among the rest",
       {"--uri-list", list("mixed.list", "http://example.com/x\r\n" + realURI + "\r\nfile:///nulle/part\r\n")}, true,
       std::vector<std::string>{real}},
      {"two hundred thousand absent files after a real one", {"--uri-list", list("huge.list", realURI + "\r\n" + huge)}, true,
       std::vector<std::string>{real}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The source first, then the program, as in a session where the
    // island has been there all along.
    brimlet.reset();
    startBelow(c.offer);
    ASSERT_FALSE(HasFatalFailure());
    startTraced();
    ASSERT_TRUE(eventually([&] { return at(kMid, 100) == kBelow; }));
    const std::size_t from = traces(*brimlet).size();
    beginDrag();
    ASSERT_FALSE(HasFatalFailure());
    glide(kFromX + 40, kFromY, kMid, 0);
    // The island opens under the drag whatever it carries.
    ASSERT_TRUE(eventually([&] { return islandShowsAt(kMid, 100); })) << "the island did not open";
    glide(kMid, 0, kOverX, kOverY);
    if (c.outline)
      EXPECT_TRUE(eventually([&] { return outlined(); })) << "no drop state for a list of addresses";
    else
      EXPECT_NE(outlineDrawnAfter(from), true) << "text shows the drop state";
    release();
    ASSERT_FALSE(HasFatalFailure());
    if (c.shelved) {
      EXPECT_TRUE(eventually([&] { return savedShelf() == c.shelved; })) << "saved: " << shelfText();
      EXPECT_TRUE(eventually([&] { return dropViewShows(); })) << "no drop view";
      EXPECT_FALSE(below->has("drag failed"));
    } else {
      EXPECT_TRUE(below->has("drag failed")) << "the drop was taken";
      EXPECT_EQ(savedShelf(), std::nullopt) << "saved: " << shelfText();
      EXPECT_FALSE(dropViewShows()) << "the drop view opened";
    }
    // The program still answers: away, the island closes.
    const std::size_t after = traces(*brimlet).size();
    ASSERT_TRUE(mouse->move(kMid, 700));
    ASSERT_TRUE(eventually([&] { return shownAfter(after) == false; })) << "the island stayed open";
    ASSERT_TRUE(programListening());
  }
}

// On the layer-shell path only. Through XWayland, sway 1.7 (wlroots 0.15)
// hands a Wayland drag to an X window only once it has assigned XWayland a
// seat (before that its debug log says "no seat assigned to xwayland" and no
// XdndEnter comes; a click that gave the island the keyboard did not assign
// one here), and even then refuses the X window the drop's data unless an X
// window holds the keyboard at the drop ("denying read access to selection
// ... (XdndSelection): no xwayland surface focused").
INSTANTIATE_TEST_SUITE_P(Paths, DropWayland, ::testing::Values("layer-shell"), [](const auto&) { return "LayerShell"; });

}  // namespace
}  // namespace brim::test
