#include "support/HangWatch.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

int main(int argc, char** argv) {
  // Tests never depend on the machine's language or time zone.
  setenv("TZ", "Europe/Paris", 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  std::setlocale(LC_ALL, "C.UTF-8");
  // Programs the tests start never check the real release feed.
  setenv("BRIMLET_RELEASES_URL", "", 1);
  ::testing::InitGoogleTest(&argc, argv);
  brim::test::HangWatch::install(brim::test::HangWatch::limitFromEnvironment());
  return RUN_ALL_TESTS();
}
