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
