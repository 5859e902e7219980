#include "base/Http.h"
#include "support/BuildPaths.h"
#include "support/HangWatch.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>

// Present in sanitized builds: called when a checker ends the process.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace {

// A program runs many tests in one process: a checker's report says which
// one it stopped. At exit (the leak check) no test runs, and none is named.
void nameTheRunningTest() {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  if (test) std::fprintf(stderr, "The checker stopped the process in %s.%s\n", test->test_suite_name(), test->name());
}

}  // namespace

int main(int argc, char** argv) {
  brim::HttpClient::registerTypes();
  // Tests never depend on the machine's language or time zone.
  setenv("TZ", "Europe/Paris", 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  std::setlocale(LC_ALL, "C.UTF-8");
  // Programs the tests start never check the real release feed.
  setenv("BRIMLET_RELEASES_URL", "", 1);
  // Test programs do not sit beside the web host the way the program does.
  if (*brim::paths::kWebHost) setenv("BRIMLET_WEBHOST", brim::paths::kWebHost, 0);
  ::testing::InitGoogleTest(&argc, argv);
  if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(nameTheRunningTest);
  brim::test::HangWatch::install(brim::test::HangWatch::limitFromEnvironment());
  return RUN_ALL_TESTS();
}
