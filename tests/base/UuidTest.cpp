/*
 * Draws 200 identifiers and checks the form of each one, then their uniqueness through a set.
 */
#include "base/Uuid.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace brim;

TEST(Uuid, UpperCaseVersion4AndFreshEachTime) {
  std::set<std::string> seen;
  for (int n = 0; n < 200; ++n) {
    std::string id = newUUID();
    // Ends the test on a wrong length, before id[14] and id[19] are read below.
    ASSERT_EQ(id.size(), 36u) << id;
    for (std::size_t i = 0; i < id.size(); ++i) {
      if (i == 8 || i == 13 || i == 18 || i == 23) {
        ASSERT_EQ(id[i], '-') << id;
      } else {
        ASSERT_TRUE((id[i] >= '0' && id[i] <= '9') || (id[i] >= 'A' && id[i] <= 'F')) << id;
      }
    }
    EXPECT_EQ(id[14], '4') << id;                                // version
    // The top two bits are 10, which leaves 8 to B.
    EXPECT_NE(std::string("89AB").find(id[19]), std::string::npos) << id;  // RFC 4122 variant
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}
