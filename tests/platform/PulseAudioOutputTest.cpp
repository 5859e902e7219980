/*
 * Runs PulseAudioOutput against a real PulseAudio server started for each test, with pactl playing
 * the part of the user or another program. Changes come back through the main queue, so each test
 * runs the queue until the expected state appears. The observer's flag tells a change of output
 * (true) from a change of volume alone (false).
 */
#include "platform/PulseAudioOutput.h"

#include "base/ManualQueue.h"
#include "support/PulseServer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace brim {
namespace {

// The queue comes first because scope refers to it, and members are destroyed in reverse order. A
// failed assertion in SetUp keeps the test body from running.
struct PulseTest : ::testing::Test {
  ManualQueue queue;
  ScopedMainQueue scope{queue};
  test::PulseServer server;
  void SetUp() override { ASSERT_TRUE(server.start(queue)) << "pulseaudio did not start"; }
  static bool near(std::optional<float> v, float want) { return v && std::fabs(*v - want) < 0.01f; }
  static bool near(float v, float want) { return std::fabs(v - want) < 0.01f; }
};

TEST_F(PulseTest, FollowsTheDefaultSinkAndItsVolume) {
  PulseAudioOutput out(server.address());
  std::vector<bool> changes;
  auto sub = out.observe([&](bool other) { changes.push_back(other); });
  ASSERT_TRUE(queue.runUntil([&] { return out.volume().has_value(); }));
  EXPECT_EQ(out.sinkName(), "speakers");
  EXPECT_EQ(changes, std::vector<bool>{true});

  ASSERT_EQ(server.pactl("set-sink-volume speakers 30%"), 0);
  ASSERT_TRUE(queue.runUntil([&] { return near(out.volume(), 0.30f); }));
  EXPECT_EQ(changes.back(), false);

  // Another sink's volume is not ours.
  std::size_t before = changes.size();
  // The headphones change first. Once the later 31% of the speakers has arrived, one report in all
  // shows that the headphones' change caused none.
  ASSERT_EQ(server.pactl("set-sink-volume headphones 80%"), 0);
  ASSERT_EQ(server.pactl("set-sink-volume speakers 31%"), 0);
  ASSERT_TRUE(queue.runUntil([&] { return near(out.volume(), 0.31f); }));
  EXPECT_EQ(changes.size(), before + 1);

  // The user picks the headphones.
  ASSERT_EQ(server.pactl("set-default-sink headphones"), 0);
  ASSERT_TRUE(queue.runUntil([&] { return out.sinkName() == "headphones"; }));
  EXPECT_TRUE(near(out.volume(), 0.80f));
  EXPECT_EQ(changes.back(), true);
  out.setVolume(0.5f);
  ASSERT_TRUE(queue.runUntil([&] { return server.percent("headphones") == 50; }));
  EXPECT_EQ(server.percent("speakers"), 31);
  EXPECT_TRUE(queue.runUntil([&] { return near(out.volume(), 0.5f); }));
}

TEST_F(PulseTest, ServerRestartIsFollowed) {
  PulseAudioOutput out(server.address());
  ASSERT_TRUE(queue.runUntil([&] { return out.volume().has_value(); }));
  std::vector<bool> changes;
  auto sub = out.observe([&](bool other) { changes.push_back(other); });
  server.stop();
  ASSERT_TRUE(queue.runUntil([&] { return !out.volume().has_value(); }));
  // Losing the server counts as a change of output and is reported once.
  EXPECT_EQ(changes, std::vector<bool>{true});
  ASSERT_TRUE(server.restart(queue));
  ASSERT_EQ(server.pactl("set-sink-volume speakers 70%"), 0);
  // Moves the queue's clock past the retry delay instead of waiting it out.
  queue.advance(Seconds(PulseAudioOutput::kRetry));
  // A missing volume becomes -1, which is never near 0.70, so the wait goes on until the
  // connection is back.
  ASSERT_TRUE(queue.runUntil([&] { return near(out.volume().value_or(-1), 0.70f); }));
  EXPECT_EQ(out.sinkName(), "speakers");
}

TEST_F(PulseTest, NoServerNoOutput) {
  PulseAudioOutput out("unix:/nonexistent/brimlet/native");
  queue.runUntil([] { return false; }, Seconds(0.2));
  EXPECT_FALSE(out.volume().has_value());
  out.setVolume(0.4f);  // nothing to write to, nothing breaks
}

}  // namespace
}  // namespace brim
