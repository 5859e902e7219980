#pragma once
// Ends a test that runs past its limit before CTest's own time-out does,
// with a message naming the test and every thread's stack at that moment,
// instead of a bare "Timeout" with nothing to go on. Each test starts its
// own clock; a test that ends in time leaves no trace.
//
// The limit is BRIMLET_TEST_HANG_SECONDS when set (0 turns the watch off),
// else kDefaultLimit, under the suite's 600 s per test.
#include <chrono>
#include <functional>
#include <string>

namespace brim::test {

class HangWatch {
 public:
  static constexpr std::chrono::seconds kDefaultLimit{540};
  static constexpr int kExitCode = 124;  // as timeout(1) says

  static std::chrono::seconds limitFromEnvironment();
  // Starts the watch and has GoogleTest start its clock at every test
  // (after InitGoogleTest). A zero limit watches nothing.
  static void install(std::chrono::seconds limit);

  // The clock by hand: `test` must end (end()) within `limit`.
  static void begin(const std::string& test, std::chrono::seconds limit);
  static void end();

  // What is printed before the stacks.
  static std::string message(const std::string& test, std::chrono::seconds limit);
  // Runs `report` on every thread of the process but the caller, one after
  // another (each waited for a few seconds at most); returns how many
  // threads ran it.
  static int onEveryOtherThread(const std::function<void()>& report);
};

}  // namespace brim::test
