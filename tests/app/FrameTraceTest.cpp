// The program's trace of what it draws: the opacity a tagged view is drawn
// at agrees with the pixels, through fades and opacity effects, and a line
// is written only when it changes.
#include "app/FrameTrace.h"
#include "base/ManualQueue.h"
#include "ui/TestHost.h"

#include <gtest/gtest.h>

using namespace brim;
using namespace brim::ui;

namespace {
// A layer at half opacity whose tagged square comes and goes with a fade.
struct Scene {
  ManualQueue queue;
  ScopedMainQueue scoped{queue};
  bool shown = false;
  TestHost host{[this](BuildContext&) {
                  std::vector<View> layers{Rectangle(Color::clear()).frame(100, 100)};
                  if (shown) layers.push_back(Rectangle(Color::black()).frame(40, 40).tag("voile").transition(Transition::opacity()).id("voile"));
                  return ZStack(layers).opacity(0.5);
                },
                {100, 100}};
  void toggle(bool on) {
    host.host().withAnimation(Animation::linear(1), [&] { shown = on; });
    host.update();
  }
  void advance(double s) {
    queue.advance(Seconds(s));
    host.update();
  }
};

// The lines without their times, each time checked: a frame's line comes
// after the frame began.
std::vector<std::string> sansHeure(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& l : lines) {
    // "brimlet: trace <seconds> what", a frame's "what" ending in when it began
    const std::string head = "brimlet: trace";
    EXPECT_EQ(l.substr(0, head.size()), head);
    if (l.rfind(head, 0) != 0) continue;
    const auto a = head.size(), b = l.find(' ', a + 1);
    const double t = std::stod(l.substr(a + 1, b - a - 1));
    EXPECT_GT(t, 0);
    std::string what = l.substr(b + 1);
    if (what.rfind("vue ", 0) == 0 || what.rfind("image ", 0) == 0) {
      const auto c = what.rfind(' ');
      const double debut = std::stod(what.substr(c + 1));
      EXPECT_LE(debut, t);
      EXPECT_GT(debut, t - 60);
      what.resize(c);
    }
    out.push_back(what);
  }
  return out;
}
}  // namespace

TEST(FrameTrace, DrawnOpacityFollowsTheFadeAndTheEffectsAbove) {
  Scene s;
  EXPECT_EQ(FrameTrace::drawnOpacity(s.host.host(), "voile"), 0);
  s.toggle(true);
  s.advance(0.25);
  const double entrant = FrameTrace::drawnOpacity(s.host.host(), "voile");
  EXPECT_NEAR(entrant, 0.5 * 0.25, 0.02);
  // As drawn: the square's alpha is that opacity.
  EXPECT_NEAR(s.host.render().pixel(50, 50).a, entrant * 255, 3);
  s.advance(1);
  EXPECT_NEAR(FrameTrace::drawnOpacity(s.host.host(), "voile"), 0.5, 1e-9);
  s.toggle(false);
  s.advance(0.75);
  const double sortant = FrameTrace::drawnOpacity(s.host.host(), "voile");
  EXPECT_NEAR(sortant, 0.5 * 0.25, 0.02);
  EXPECT_NEAR(s.host.render().pixel(50, 50).a, sortant * 255, 3);
  s.advance(1);
  s.advance(0);
  EXPECT_EQ(FrameTrace::drawnOpacity(s.host.host(), "voile"), 0);
}

TEST(FrameTrace, WritesEachFrameAndEachThatDrawsAWatchedViewAndTheFirstThatStops) {
  Scene s;
  std::vector<std::string> lines;
  FrameTrace trace({"voile", "absent"}, [&](const std::string& l) { lines.push_back(l); });
  trace.frameDrawn(s.host.host());
  trace.frameDrawn(s.host.host());  // still not drawn
  s.toggle(true);
  s.advance(0.5);
  trace.frameBegins();
  trace.frameDrawn(s.host.host());
  trace.clic();
  s.advance(1);
  trace.frameDrawn(s.host.host());
  trace.frameDrawn(s.host.host());
  s.toggle(false);
  s.advance(2);
  s.advance(0);
  trace.frameDrawn(s.host.host());
  EXPECT_EQ(sansHeure(lines),
            (std::vector<std::string>{"image", "vue voile 0.00", "vue absent 0.00", "image", "image", "vue voile 0.25", "clic", "image",
                                      "vue voile 0.50", "image", "vue voile 0.50", "image", "vue voile 0.00"}));
}

// The shape's bounds, when they change, and only with its tag.
TEST(FrameTrace, WritesTheShapesBoundsWhenTheyChange) {
  std::vector<std::string> lines;
  FrameTrace trace({"shape"}, [&](const std::string& l) { lines.push_back(l); });
  trace.shape({});
  trace.shape({{10, 0, 20, 4}, {8, 4, 24, 30}});
  trace.shape({{8, 0, 24, 34}});  // other rectangles, the same bounds
  trace.shape({{8, 0, 24, 35}});
  trace.shape({});
  EXPECT_EQ(sansHeure(lines), (std::vector<std::string>{"shape 0 0 0 0", "shape 8 0 24 34", "shape 8 0 24 35", "shape 0 0 0 0"}));

  std::vector<std::string> other;
  FrameTrace views({"voile"}, [&](const std::string& l) { other.push_back(l); });
  views.shape({{8, 0, 24, 34}});
  EXPECT_TRUE(other.empty());
}

TEST(FrameTrace, QuietWithoutTags) {
  Scene s;
  std::vector<std::string> lines;
  FrameTrace trace({}, [&](const std::string& l) { lines.push_back(l); });
  trace.clic();
  trace.frameBegins();
  trace.frameDrawn(s.host.host());
  EXPECT_TRUE(lines.empty());
}

TEST(FrameTrace, TagsFromTheVariable) {
  struct Case {
    const char* value;
    std::vector<std::string> tags;
  };
  const Case cases[] = {{"", {}},
                        {"nuvelo.scene", {"nuvelo.scene"}},
                        {"a,b", {"a", "b"}},
                        {",a,,b,", {"a", "b"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(FrameTrace::parseTags(c.value), c.tags);
  }
}
