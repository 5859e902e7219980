/*
 * Runs the backlight code against a throwaway directory laid out like the kernel's backlight
 * class, with one folder per device holding type, max_brightness and brightness files. Each test
 * fills its tree first and then constructs a LinuxBacklight on the root, so the device is chosen
 * from files already in place. Reading goes through those files, while writing goes through a
 * callback given to the constructor, which lets a test record the raw numbers. The tests of change
 * reports also install a ManualQueue as the main queue and run it until a report arrives.
 */
#include "platform/LinuxBacklight.h"

#include "base/ManualQueue.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

namespace brim {
namespace {

namespace fs = std::filesystem;

// Owns one temporary tree and deletes it on destruction. The tests declare it before the
// LinuxBacklight that reads it, so the files outlive that object.
struct SysRoot {
  std::string root;
  SysRoot() {
    // mkdtemp writes the generated name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/brimlet-sys-XXXXXX";
    root = ::mkdtemp(tmpl);
  }
  ~SysRoot() { fs::remove_all(root); }
  void device(const std::string& name, const std::string& type, const std::string& max, const std::string& level) {
    fs::create_directories(root + "/" + name);
    std::ofstream(root + "/" + name + "/type") << type << "\n";
    std::ofstream(root + "/" + name + "/max_brightness") << max << "\n";
    std::ofstream(root + "/" + name + "/brightness") << level << "\n";
  }
  // Opening the stream truncates the file, and the temporary closes it at the end of the
  // statement, so the new level is on file when this returns. Unlike device(), it writes no
  // newline, so levels are read both with and without one.
  void level(const std::string& name, const std::string& v) { std::ofstream(root + "/" + name + "/brightness") << v; }
  // What the kernel's notification of the device's level looks like to a watcher.
  void notifyActual(const std::string& name, const std::string& v) {
    std::ofstream(root + "/" + name + "/actual_brightness") << v;
  }
};

TEST(LinuxBacklight, ChoosesTheDeviceAndReadsIt) {
  struct Case {
    const char* name;
    std::vector<std::array<const char*, 4>> devices;  // name, type, max, level
    const char* chosen;
    std::optional<float> value;
  };
  // The expected value is level over maximum: 40/100 gives 0.4 and 3/15 gives 0.2, while 15/10 is
  // held to 1.0. The type decides before the order of the list, since dell wins although the raw
  // device comes first. An unreadable level still leaves the device chosen, only without a value.
  const std::vector<Case> cases = {
      {"firmware first", {{"acpi_video0", "firmware", "100", "40"}, {"intel_backlight", "raw", "1000", "900"}},
       "acpi_video0", 0.4f},
      {"platform before raw", {{"amdgpu_bl0", "raw", "255", "255"}, {"dell", "platform", "15", "3"}}, "dell", 0.2f},
      {"raw alone", {{"intel_backlight", "raw", "19200", "9600"}}, "intel_backlight", 0.5f},
      {"zero maximum is no device", {{"broken", "firmware", "0", "0"}}, "", std::nullopt},
      {"level above the maximum", {{"x", "raw", "10", "15"}}, "x", 1.0f},
      {"garbage level", {{"x", "raw", "10", "abc"}}, "x", std::nullopt},
      {"none", {}, "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SysRoot sys;
    for (auto& d : c.devices) sys.device(d[0], d[1], d[2], d[3]);
    LinuxBacklight b(sys.root, nullptr);
    EXPECT_EQ(b.device(), c.chosen);
    auto v = b.brightness();
    ASSERT_EQ(v.has_value(), c.value.has_value());
    if (v) {
      EXPECT_FLOAT_EQ(*v, *c.value);
    }
  }
}

TEST(LinuxBacklight, WritesThroughItsWriterOnly) {
  SysRoot sys;
  sys.device("intel_backlight", "raw", "1000", "500");
  std::vector<std::pair<std::string, std::uint32_t>> writes;
  LinuxBacklight b(sys.root, [&](const std::string& d, std::uint32_t v) {
    writes.emplace_back(d, v);
    return true;
  });
  EXPECT_TRUE(b.writable());
  // 0.5625 of 1000 is 562.5, which rounds up to 563. The 2.0 that follows is held to 1.0 and
  // writes the maximum, 1000.
  b.setBrightness(0.5625f);
  b.setBrightness(2.0f);
  EXPECT_EQ(writes, (std::vector<std::pair<std::string, std::uint32_t>>{{"intel_backlight", 563}, {"intel_backlight", 1000}}));
  // The writer above only records, so the file is changed by hand here. Getting 0.25 shows that
  // brightness() reads the file again instead of repeating the last value set.
  sys.level("intel_backlight", "250");
  EXPECT_FLOAT_EQ(*b.brightness(), 0.25f);
  // Without a way to write (no logind), the backlight is read-only.
  LinuxBacklight readOnly(sys.root, nullptr);
  EXPECT_FALSE(readOnly.writable());
  // No device: nothing to write even with a writer.
  SysRoot empty;
  LinuxBacklight none(empty.root, [](const std::string&, std::uint32_t) { return true; });
  EXPECT_FALSE(none.writable());
}

// Changes are reported whoever makes them, through the device's files: a
// write to "brightness" and the kernel's notification on "actual_brightness".
TEST(LinuxBacklight, ReportsChangesOfTheLevel) {
  ManualQueue queue;
  ScopedMainQueue scope(queue);
  SysRoot sys;
  sys.device("intel_backlight", "raw", "1000", "500");
  sys.notifyActual("intel_backlight", "500");
  LinuxBacklight b(sys.root, nullptr);
  ASSERT_TRUE(b.followsChanges());
  int reports = 0;
  auto sub = b.observe([&] { ++reports; });
  ASSERT_TRUE(b.followsChanges());
  struct Case {
    const char* name;
    std::function<void()> act;
    float level;
  };
  const Case cases[] = {
      {"a write to brightness", [&] { sys.level("intel_backlight", "250"); }, 0.25f},
      {"the kernel's notification", [&] {
         sys.level("intel_backlight", "750");  // seen too; the next report is the notification's
         // Uses up the report of the brightness write and clears the count, so the loop's own wait
         // needs a further report.
         ASSERT_TRUE(queue.runUntil([&] { return reports > 0; }));
         reports = 0;
         sys.notifyActual("intel_backlight", "750");
       }, 0.75f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reports = 0;
    c.act();
    ASSERT_TRUE(queue.runUntil([&] { return reports > 0; }));
    EXPECT_FLOAT_EQ(*b.brightness(), c.level);
  }
  // Once the subscription is dropped, nothing more reaches it.
  sub.cancel();
  reports = 0;
  int later = 0;
  // The second observer marks the moment the change was delivered. Without it, a count of zero
  // could simply mean that the test looked too early.
  auto other = b.observe([&] { ++later; });
  sys.level("intel_backlight", "100");
  ASSERT_TRUE(queue.runUntil([&] { return later > 0; }));
  EXPECT_EQ(reports, 0);
}

TEST(LinuxBacklight, NoDeviceNoChanges) {
  ManualQueue queue;
  ScopedMainQueue scope(queue);
  SysRoot empty;
  LinuxBacklight none(empty.root, nullptr);
  EXPECT_FALSE(none.followsChanges());
  int reports = 0;
  auto sub = none.observe([&] { ++reports; });
  // The condition is never met, so the queue runs for the whole 0.05 s and a stray report has time
  // to show up.
  queue.runUntil([] { return false; }, Seconds(0.05));
  EXPECT_EQ(reports, 0);
}

}  // namespace
}  // namespace brim
