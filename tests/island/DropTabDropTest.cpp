// The drop tab inside the island: files dropped on its shelf box reach the
// box, also while the island outlines a drag of files over it.
#include "IslandFixture.h"

#include "support/Scratch.h"

using namespace brim;
using namespace brim::test;

namespace {

struct DropTabDropTest : IslandFixture {
  test::Scratch scratch;

  void SetUp() override {
    IslandFixture::SetUp();
    IslandInputs in = inputs(*model, screens);
    in.shelf = &model->shelf;
    view = std::make_unique<IslandView>(in);
    model->island.view = AppView::drop;
    model->island.expanded = true;
  }
};

TEST_F(DropTabDropTest, TheShelfBoxTakesTheDropWithOrWithoutTheDragOutline) {
  const std::string a = "file://" + scratch.write("a.txt", "a"), b = "file://" + scratch.write("b.txt", "b");
  auto h = host();
  settle(*h, 1);
  const Rect box = h->frame("drop.shelf");
  ASSERT_GT(box.width, 100);
  const Point inside{box.midX(), box.midY()};
  for (bool outlined : {false, true}) {
    SCOPED_TRACE(outlined ? "outlined" : "plain");
    model->shelf.clear();
    model->island.dropHover = outlined;
    settle(*h, 1);
    h->host().fileDragMoved(inside);
    h->update();
    EXPECT_NEAR(std::get<ui::Color>(dynamic_cast<ui::ShapeNode*>(h->find("drop.shelf.edge")->wrapped())->paint()).alpha,
                0.45, 1e-9)
        << "the box shows the hover";
    ASSERT_TRUE(h->host().fileDropped({a, b}, inside));
    queue.runPending();
    EXPECT_EQ(*model->shelf.items, (std::vector<std::string>{b, a}));
    EXPECT_EQ(*model->shelf.selected, b);
  }
  // Beside the box the tab does not take it: the island's own drop does.
  EXPECT_FALSE(h->host().fileDropped({a}, {box.minX() - 60, box.midY()}));
}

}  // namespace

namespace {

bool inside(Rect inner, Rect outer) {
  return inner.minX() >= outer.minX() - 0.01 && inner.maxX() <= outer.maxX() + 0.01 && inner.minY() >= outer.minY() - 0.01 &&
         inner.maxY() <= outer.maxY() + 0.01;
}

// A file that came through the web drop: the overlay's buttons lie inside
// the island and a click where each is drawn brings the boxes back.
TEST_F(DropTabDropTest, TheReceivedOverlaysButtonsAreInsideTheIslandAndTakeAClickWhereTheyAreDrawn) {
  const std::string got = "file://" + scratch.write("reçu.txt", "r");
  for (const char* button : {"drop.close", "drop.open"}) {
    SCOPED_TRACE(button);
    auto h = host();
    settle(*h, 1);
    model->dropBridge.lastReceivedURL = got;
    const ui::Bitmap& shot = settle(*h, 1);
    ASSERT_EQ(h->count("drop.received"), 1);
    if (const char* dir = std::getenv("BRIMLET_TEST_RENDERS")) shot.writePng(std::string(dir) + "/drop-received.png");
    const Rect island = h->frame("island"), b = h->frame(button);
    EXPECT_TRUE(inside(b, island)) << b.x << "," << b.y << " " << b.width << "×" << b.height << " in island height "
                                   << island.height;
    EXPECT_TRUE(inside(h->frame("drop.receivedName"), island));
    // Drawn: the pill's middle is not the island's black.
    EXPECT_FALSE(black(shot.at({b.midX(), b.midY() - 8}))) << "the pill is drawn at its place";
    // Off the island's edge: black under the pill, as under the boxes it replaces.
    EXPECT_GE(island.maxY() - b.maxY(), 8) << "the pill ends at " << b.maxY() << ", the island at " << island.maxY();
    EXPECT_TRUE(black(shot.at({b.midX(), b.maxY() + 4}))) << "the island's black under the pill";
    h->tap(Point{b.midX(), b.midY()});
    queue.runPending();
    settle(*h, 0.5);
    EXPECT_FALSE(model->dropBridge.lastReceivedURL->has_value());
    EXPECT_EQ(h->count("drop.received"), 0);
    EXPECT_EQ(h->count("drop.veydrop"), 1) << "the boxes are back";
  }
}

}  // namespace
