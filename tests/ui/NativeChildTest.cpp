// Native children the view host places: each frame says where each is, and
// one that leaves the tree is told to go once.
#include "base/ManualQueue.h"
#include "ui/NativeView.h"
#include "ui/TestHost.h"

#include <gtest/gtest.h>

#include <memory>

using namespace brim;
using namespace brim::ui;

namespace {

struct Recorder : NativeView {
  std::vector<NativePlacement>* log;
  explicit Recorder(std::vector<NativePlacement>* l) : log(l) {}
  void place(const NativePlacement& p) override { log->push_back(p); }
};

}  // namespace

TEST(NativeChild, OneThatLeavesIsToldToGoOnceAndOneFreedWithTheTreeIsLeftAlone) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  std::vector<NativePlacement> kept, owned;
  auto keptChild = std::make_shared<Recorder>(&kept);
  // The second is owned by the tree alone (a view state's page, say): it
  // goes with the tree that held it.
  std::weak_ptr<NativeView> ownedChild;
  bool shown = true;
  TestHost host(
      [&](BuildContext&) {
        if (!shown) return View(Rectangle(Color::clear()).frame(10, 10));
        auto child = std::make_shared<Recorder>(&owned);
        ownedChild = child;
        return View(HStack({NativeChild(keptChild).frame(20, 20), NativeChild(child).frame(30, 20)}, 0));
      },
      {100, 40});
  host.render();
  ASSERT_FALSE(kept.empty());
  ASSERT_FALSE(owned.empty());
  EXPECT_TRUE(kept.back().visible);
  EXPECT_EQ(kept.back().frame.width, 20);
  const std::size_t keptBefore = kept.size(), ownedBefore = owned.size();

  shown = false;
  host.host().invalidate();
  host.render();
  EXPECT_TRUE(ownedChild.expired());
  EXPECT_EQ(owned.size(), ownedBefore) << "a child freed with the tree was still placed";
  ASSERT_EQ(kept.size(), keptBefore + 1);
  EXPECT_FALSE(kept.back().visible);
  // Told once: later frames leave it alone.
  host.host().invalidate();
  host.render();
  EXPECT_EQ(kept.size(), keptBefore + 1);
}
