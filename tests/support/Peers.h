#pragma once
// Tests that need a display or a session bus. Run by hand without one, they
// skip; under scripts/test.sh (BRIMLET_TEST_PEERS_REQUIRED=1), where the
// launcher always provides them, a missing peer is a failure, never a skip.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace brim::test {

inline bool peersRequired() {
  const char* v = std::getenv("BRIMLET_TEST_PEERS_REQUIRED");
  return v && std::string(v) == "1";
}

}  // namespace brim::test

// Ends the test (or its SetUp) unless `present`: a skip by hand, a failure
// under the test script.
#define BRIM_NEEDS_PEER(present, what)                                        \
  do {                                                                        \
    if (!(present)) {                                                         \
      if (::brim::test::peersRequired()) FAIL() << "no " << (what);           \
      GTEST_SKIP() << "no " << (what);                                        \
    }                                                                         \
  } while (0)
#define BRIM_NEEDS_DISPLAY() BRIM_NEEDS_PEER(std::getenv("DISPLAY") != nullptr, "display")
#define BRIM_NEEDS_BUS() BRIM_NEEDS_PEER(std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr, "session bus")
