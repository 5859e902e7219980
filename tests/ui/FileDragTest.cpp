// Files dragged out of a view, and file drops on a view's region.
#include "base/ManualQueue.h"
#include "ui/Node.h"
#include "ui/TestHost.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace brim;
using namespace brim::ui;

namespace {

const std::vector<std::string> kFile{"file:///tmp/a%20b.txt"};

// A 40 by 40 view that takes both taps and file drags, with a record of what its callbacks saw.
// The queue is declared before the host so that it is in place when the host is built and outlives
// it. The callbacks capture this, so a Source must stay where it was made.
struct Source {
  ManualQueue queue;
  ScopedMainQueue scoped{queue};
  int taps = 0, begun = 0;
  // One entry for each end callback: the size tells how often a drag ended, the value whether it
  // was delivered.
  std::vector<bool> ended;
  bool offer = true;
  TestHost h{[this](BuildContext&) {
               return Rectangle(Color::white())
                   .frame(40, 40)
                   .onTapGesture([this] { ++taps; })
                   .onFileDrag([this]() -> std::optional<FileDrag> {
                     // Counted before the refusal, so a refused drag still shows as one request.
                     ++begun;
                     if (!offer) return std::nullopt;
                     return FileDrag{kFile, Rectangle(Color::black()).frame(10, 10),
                                     [this](bool delivered) { ended.push_back(delivered); }};
                   })
                   .tag("source");
             },
             {40, 40}};
};

}  // namespace

TEST(FileDrag, BeginsPastTheDistanceCarriesTheFilesAndEndsOnce) {
  Source s;
  std::vector<std::pair<std::vector<std::string>, Point>> carried;
  s.h.host().onFileDrag = [&](const FileDrag& d, Point at) { carried.emplace_back(d.uris, at); };
  s.h.host().pointerMoved({20, 20});
  s.h.host().pointerPressed({20, 20});
  s.h.host().pointerMoved({23, 20});  // under the 6 points
  EXPECT_EQ(s.begun, 0);
  EXPECT_FALSE(s.h.host().fileDrag());
  // Now 7 points from the press at x = 20, past the threshold. The host is given the position of
  // this move, 27, not that of the press.
  s.h.host().pointerMoved({27, 20});
  ASSERT_EQ(s.begun, 1);
  ASSERT_EQ(carried.size(), 1u);
  EXPECT_EQ(carried[0].first, kFile);
  EXPECT_EQ(carried[0].second.x, 27);
  ASSERT_TRUE(s.h.host().fileDrag());
  EXPECT_EQ(s.h.host().fileDrag()->uris, kFile);
  // More motion does not start it again; the release is the drag's, not a tap.
  s.h.host().pointerMoved({60, 60});
  s.h.host().pointerReleased({60, 60});
  s.h.update();
  EXPECT_EQ(s.begun, 1);
  EXPECT_EQ(s.taps, 0);
  // Releasing the pointer doesn't finish the drag; the end callback waits for endFileDrag.
  EXPECT_TRUE(s.ended.empty());
  s.h.host().endFileDrag(true);
  s.h.host().endFileDrag(false);  // over already: nothing
  EXPECT_EQ(s.ended, std::vector<bool>{true});
  EXPECT_FALSE(s.h.host().fileDrag());
}

TEST(FileDrag, AShortPressIsATapAndARefusedDragStartsNothing) {
  Source s;
  s.h.drag({20, 20}, {22, 21});  // less than the distance: a tap
  EXPECT_EQ(s.taps, 1);
  EXPECT_EQ(s.begun, 0);
  s.offer = false;
  // A move of 15 points does ask the view for files, but the empty answer leaves no drag open and
  // so nothing to end.
  s.h.drag({20, 20}, {35, 20});
  EXPECT_EQ(s.begun, 1);
  EXPECT_FALSE(s.h.host().fileDrag());
  EXPECT_TRUE(s.ended.empty());
}

TEST(FileDrag, ANewDragEndsTheOneTheHostNeverEnded) {
  Source s;
  s.h.drag({20, 20}, {35, 20});
  // The first drag is still open here. Starting the second reports the first as not delivered, and
  // the second stays open, hence a single false.
  s.h.drag({20, 20}, {35, 20});
  EXPECT_EQ(s.begun, 2);
  EXPECT_EQ(s.ended, std::vector<bool>{false});
  ASSERT_TRUE(s.h.host().fileDrag());
}

TEST(FileDrop, TheDeepestTargetUnderThePointerLightsAndTakesTheDrop) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  std::vector<std::string> log;
  bool disabledInner = false;
  // The name is captured by value because the callbacks run after this call has returned.
  auto target = [&](View v, const std::string& name) {
    return v.onFileDrop([&log, name](bool on) { log.push_back(name + (on ? " on" : " off")); },
                        [&log, name](const std::vector<std::string>& uris) { log.push_back(name + " got " + uris.at(0)); });
  };
  // An outer region 100 wide holding an inner one 40 wide at its left.
  TestHost h([&](BuildContext&) {
    View inner = target(Rectangle(Color::white(0.2)).frame(40, 40), "inner").disabled(disabledInner);
    return target(ZStack({Rectangle(Color::white(0.1)).frame(100, 40), inner}, Alignment::leading()), "outer");
  }, {100, 40});
  h.update();
  h.host().fileDragMoved({20, 20});
  h.host().fileDragMoved({25, 20});  // same target: nothing new
  // x = 70 is past the inner region's 40 but within the outer's 100, so the highlight passes from
  // one to the other, off before on.
  h.host().fileDragMoved({70, 20});
  h.host().fileDragMoved({150, 20});  // off the host's views
  h.host().fileDragMoved({70, 20});
  h.host().fileDragLeft();
  h.host().fileDragLeft();  // twice: once off
  EXPECT_EQ(log, (std::vector<std::string>{"inner on", "inner off", "outer on", "outer off", "outer on", "outer off"}));
  log.clear();
  h.host().fileDragMoved({20, 20});
  EXPECT_TRUE(h.host().fileDropped(kFile, {20, 20}));
  // The highlight goes off before the files are handed over.
  EXPECT_EQ(log, (std::vector<std::string>{"inner on", "inner off", "inner got " + kFile[0]}));
  EXPECT_FALSE(h.host().fileDropped(kFile, {150, 20}));  // nothing there takes it
  // A disabled target takes nothing; the one around it does.
  disabledInner = true;
  // The builder reads disabledInner only when it runs, so the views must be rebuilt for the change
  // to count.
  h.host().invalidate();
  h.update();
  log.clear();
  EXPECT_TRUE(h.host().fileDropped(kFile, {20, 20}));
  // No move came before this drop, so there is no highlight to turn off and the log holds only the
  // delivery.
  EXPECT_EQ(log, std::vector<std::string>{"outer got " + kFile[0]});
}
