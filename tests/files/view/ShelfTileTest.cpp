// The shelf's tiles driven by pointer scripts in virtual time: click and
// double click, drag out, the × button, pictures; and the shelf box as a
// drop target.
#include "files/view/DragCard.h"
#include "files/view/VeyDropView.h"

#include "base/ManualQueue.h"
#include "base/UserDefaults.h"
#include "base/WorkQueue.h"
#include "island/TreeProbe.h"
#include "platform/FileThumbnails.h"
#include "platform/GlobalInput.h"
#include "platform/ShareService.h"
#include "support/Scratch.h"
#include "ui/Node.h"
#include "ui/TestHost.h"

#include <gtest/gtest.h>

namespace brim {
namespace {

using namespace ui;
using test::allTexts;

struct TileFixture : ::testing::Test {
  ManualQueue queue;
  ScopedMainQueue scope{queue};
  test::Scratch scratch;
  UserDefaults store{scratch / "config"};
  FakeGlobalInput input;
  FakeFileThumbnails pictures;
  FileShelf shelf{store, &input, &pictures};
  FakeWebViewFactory views;
  DropBridge bridge{views, "https://drop.example.org", DropBridge::Options{.maxBytes = 1 << 20, .downloads = scratch / "dl"}};
  FakeShareService share;
  std::vector<std::string> opened;
  std::vector<bool> tabBarHover;  // what the tab bar was told at each build

  void SetUp() override { WorkQueue::setInlineForTests(true); }
  void TearDown() override { WorkQueue::setInlineForTests(false); }
  std::string file(const std::string& name) { return "file://" + scratch.write("f/" + name, name); }
  std::unique_ptr<TestHost> host() {
    auto h = std::make_unique<TestHost>(
        [this](BuildContext&) {
          VeyDropInputs in{.size = {480, 210},
                           .shelf = shelf,
                           .bridge = bridge,
                           .accent = Color::white(),
                           .tabBar = [this](bool hover) {
                             tabBarHover.push_back(hover);
                             return Rectangle(Color::clear()).frame(480, 40);
                           },
                           .share = &share,
                           .actions = {[this](const std::string& u) { opened.push_back(u); }, {}, {}}};
          return VeyDropView(in).body();
        },
        Size{480, 210}, 1);
    h->host().observe(shelf);
    h->update();
    return h;
  }
  // The middle of the n-th tile's picture.
  static Point tileAt(TestHost& h, int n) {
    auto tiles = h.host().findByTag("drop.tile");
    Rect r = tiles.at(std::size_t(n))->frame();
    return {r.midX(), r.minY() + 26};
  }
  void settle(TestHost& h, double seconds = 1) {
    queue.advance(Seconds(seconds));
    h.update();
  }
};

TEST_F(TileFixture, ADoubleClickOpensAndKeepsTheSelectionASingleOneToggles) {
  const std::string a = file("a.txt"), b = file("b.txt");
  shelf.add({a, b});
  auto h = host();
  const Point onB = tileAt(*h, 1);  // newest first: a is at the left
  h->tap(onB);
  queue.advance(Seconds(0.1));
  h->tap(onB);
  settle(*h);
  EXPECT_EQ(opened, std::vector<std::string>{b});
  EXPECT_EQ(*shelf.selected, std::nullopt);
  h->tap(onB);
  EXPECT_EQ(*shelf.selected, std::nullopt) << "a single click waits for a possible second";
  settle(*h);
  EXPECT_EQ(*shelf.selected, b);
  h->tap(tileAt(*h, 0));
  settle(*h);
  EXPECT_EQ(*shelf.selected, a);
  h->tap(tileAt(*h, 0));
  settle(*h);
  EXPECT_EQ(*shelf.selected, std::nullopt);
  EXPECT_EQ(opened.size(), 1u);
}

TEST_F(TileFixture, ADragOutCarriesTheFileAndTakesItOffOnlyWhenDelivered) {
  const std::string a = file("a.txt"), b = file("b.txt");
  shelf.add({a, b});
  auto h = host();
  EXPECT_NE(allTexts(h->find("drop.hint")).find("double-clic pour ouvrir"), std::string::npos);
  struct Case {
    const char* name;
    bool delivered;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"released over nothing: it stays", false, {a, b}},
      {"taken by a destination: it leaves", true, {b}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    input.leftDown = true;
    const Point from = tileAt(*h, 0);
    h->drag(from, {from.x + 40, from.y + 60});
    ASSERT_TRUE(h->host().fileDrag());
    EXPECT_EQ(h->host().fileDrag()->uris, std::vector<std::string>{a});
    EXPECT_EQ(*shelf.dragging, a);
    EXPECT_EQ(*shelf.selected, std::nullopt) << "a drag is no click";
    h->update();
    EXPECT_NE(allTexts(h->find("drop.hint")).find("Lâche-le où tu veux ↗"), std::string::npos);
    // The picture it carries is the card with the file's name.
    TestHost card([img = h->host().fileDrag()->image](BuildContext&) { return img; }, {200, 200});
    EXPECT_NE(allTexts(card.find("drop.dragCard")).find("a.txt"), std::string::npos);
    input.leftDown = false;
    h->host().endFileDrag(c.delivered);
    settle(*h);
    EXPECT_EQ(*shelf.items, c.left);
    EXPECT_EQ(*shelf.dragging, std::nullopt);
    EXPECT_EQ(store.stringArray(FileShelf::kKey).value_or(std::vector<std::string>{}).size(), c.left.size());
    h->update();
    EXPECT_NE(allTexts(h->find("drop.hint")).find("double-clic pour ouvrir"), std::string::npos);
  }
}

TEST_F(TileFixture, TheLiftedTileIsGreyWithoutRingAndTheHoveredOneShowsItsRemoveButton) {
  const std::string a = file("a.png");
  // A pure red picture: grey once lifted.
  pictures.pictures[scratch / "f/a.png"] = IconPixels{4, 4, std::vector<std::uint32_t>(16, 0xffff0000u)};
  shelf.add({a});  // a single file is selected
  auto h = host();
  settle(*h);
  const Point mid = tileAt(*h, 0);
  const Bitmap& plain = h->render();
  const Rgba8 red = plain.at(mid);
  EXPECT_GT(red.r, 200);
  EXPECT_LT(red.g, 60);
  // Hovered: the × button, and a remove that takes the file off.
  h->move(mid);
  settle(*h);
  ASSERT_EQ(h->count("drop.tile.remove"), 1);
  // Lifted: grey picture, no × button, even under the pointer.
  input.leftDown = true;
  shelf.beginDrag(a);
  settle(*h);
  EXPECT_EQ(h->count("drop.tile.remove"), 0);
  const Bitmap& lifted = h->render();
  const Rgba8 grey = lifted.at(mid);
  EXPECT_LE(std::abs(int(grey.r) - int(grey.g)), 3) << "the lifted picture is desaturated";
  EXPECT_LT(grey.r, red.r);
  // Selected and lifted: the ring is not drawn (its edge shows the background).
  auto* ring = dynamic_cast<ShapeNode*>(h->find("drop.tile.ring")->wrapped()->wrapped());
  ASSERT_NE(ring, nullptr);
  EXPECT_EQ(std::get<Color>(ring->paint()).alpha, 0);
  input.leftDown = false;
  settle(*h);
  ASSERT_EQ(h->count("drop.tile.remove"), 1);
  EXPECT_NEAR(std::get<Color>(dynamic_cast<ShapeNode*>(h->find("drop.tile.ring")->wrapped()->wrapped())->paint()).alpha, 0.85, 1e-9);
  // Where the button shows: 4 points right and up of its place, the tile
  // enlarged 1.06 about its middle.
  const Rect x = h->frame("drop.tile.remove"), t = h->frame("drop.tile");
  const Point drawn{t.midX() + 1.06 * (x.midX() + 4 - t.midX()), t.midY() + 1.06 * (x.midY() - 4 - t.midY())};
  h->tap(drawn);
  settle(*h);
  EXPECT_TRUE(shelf.items->empty());
  EXPECT_TRUE(opened.empty());
}

TEST_F(TileFixture, FilesDroppedOnTheShelfBoxLightItAndArriveOneByOne) {
  const std::string a = file("a.txt"), b = file("b.txt"), c = file("c.txt");
  auto h = host();
  const Rect box = h->frame("drop.shelf");
  const Point inside{box.midX(), box.midY()};
  h->host().fileDragMoved(inside);
  h->update();
  EXPECT_TRUE(tabBarHover.back()) << "the tab bar shows the hover";
  // The edge brightens while files hover.
  auto edge = [&] { return std::get<Color>(dynamic_cast<ShapeNode*>(h->find("drop.shelf.edge")->wrapped())->paint()).alpha; };
  EXPECT_NEAR(edge(), 0.45, 1e-9);
  h->host().fileDragMoved({10, 100});  // over the share box: not the shelf's
  h->update();
  EXPECT_FALSE(tabBarHover.back());
  EXPECT_NEAR(edge(), 0.2, 1e-9);
  h->host().fileDragMoved(inside);
  EXPECT_TRUE(h->host().fileDropped({a, b, c}, inside));
  h->update();
  EXPECT_FALSE(tabBarHover.back());
  queue.runPending();
  EXPECT_EQ(*shelf.items, (std::vector<std::string>{c, b, a}));
  EXPECT_EQ(*shelf.selected, c);
  // Outside the shelf box the tab leaves the drop to the island.
  EXPECT_FALSE(h->host().fileDropped({a}, {10, 100}));
}

TEST_F(TileFixture, ATileShowsTheIconThenThePictureAndManyTilesScrollSideways) {
  std::vector<std::string> urls;
  for (int i = 0; i < 8; ++i) urls.push_back(file("f" + std::to_string(i) + ".png"));
  pictures.pictures[scratch / "f/f0.png"] = IconPixels{8, 2, std::vector<std::uint32_t>(16, 0xff00ff00u)};
  shelf.add(urls);
  auto h = host();
  // Each tile asked at 96 points on a scale-2 screen.
  queue.runPending();
  ASSERT_FALSE(pictures.asked().empty());
  EXPECT_EQ(pictures.asked().front().second, 192);
  h->update();
  // Wider than the box: the row scrolls by a tile's pitch (52 + 6), and the
  // second tile comes where the first was.
  auto offset = [&] {
    for (Node* n = h->find("drop.tiles"); n; n = n->wrapped())
      if (auto* s = dynamic_cast<ScrollNode*>(n)) return *s->offset;
    return -1.0;
  };
  const Point first = tileAt(*h, 0);
  h->scroll(first, 0, 58);
  EXPECT_NEAR(offset(), 58, 0.01);
  h->tap(first);
  settle(*h);
  EXPECT_EQ(*shelf.selected, urls[1]);
  h->scroll(first, 0, -500);
  EXPECT_NEAR(offset(), 0, 0.01);
  // The wide green picture is fitted whole: green in the middle, nothing
  // 16 points above it (empty bands above and below).
  const Point mid = tileAt(*h, 0);
  const Bitmap& b = h->render();
  EXPECT_GT(b.at(mid).g, 150);
  EXPECT_GT(b.at(mid).a, 200);
  EXPECT_LT(b.at({mid.x, mid.y - 16}).a, 60);  // only the tile's faint background
}

TEST(DragCard, AsWideAsItsNameWithinBoundsAndTilted) {
  ManualQueue queue;
  ScopedMainQueue scope(queue);
  struct Case {
    const char* name;
    std::string file;
    double minWidth, maxWidth;  // of the card before its tilt
  };
  const Case cases[] = {
      {"a short name keeps the picture's width", "a", 84, 84},
      {"a long name stops at 96 points", "un-nom-de-fichier-vraiment-tres-long-pour-une-carte.pdf", 116, 116},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost h([&](BuildContext&) { return DragCard{VeyDropView::thumb(std::nullopt), c.file}.body(); }, {300, 300});
    h.update();
    // The card's frame, inside its 12-point transparent margin.
    Rect outer = h.frame("drop.dragCard");
    EXPECT_GE(outer.width - 24, c.minWidth - 0.5);
    EXPECT_LE(outer.width - 24, c.maxWidth + 0.5);
    // Tilted: the top-left corner region is transparent, the middle opaque grey.
    const Bitmap& b = h.render();
    EXPECT_EQ(b.at({outer.minX() + 13, outer.minY() + 13}).a, 0);
    EXPECT_EQ(b.at({outer.midX(), outer.midY() + 30}).a, 255);
  }
}

}  // namespace
}  // namespace brim
