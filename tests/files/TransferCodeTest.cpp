// Which codes a transfer takes.
#include "files/TransferCode.h"

#include <gtest/gtest.h>

namespace brim {
namespace {

TEST(TransferCode, OnlySixCharactersOfTheAlphabetAreWellFormed) {
  struct Case {
    const char* name;
    std::string code;
    bool wellFormed;
  };
  // The accented and NUL literals are split because a hex escape takes in every hex digit that
  // follows, so \x89 and B would merge, and \0 followed by 2 would read as the octal \02. The NUL
  // case gives its length, 6, because a string built from the bare pointer would stop after AB.
  const Case cases[] = {
      {"letters and digits", "AB12CD", true},
      {"the alphabet's ends", "A0Z9AZ", true},
      {"repeated characters", "777777", true},
      {"four digits", "1234", false},
      {"five characters", "AB12C", false},
      {"seven characters", "AB12CDE", false},
      {"empty", "", false},
      {"lower case", "ab12cd", false},
      {"a space", "AB 2CD", false},
      {"a hyphen", "AB-2CD", false},
      {"an accented letter (seven bytes)", "\xc3\x89" "B12CD", false},
      {"an accented letter in six bytes", "\xc3\x89" "B12C", false},
      {"a NUL inside", std::string("AB\0" "2CD", 6), false},
      {"a byte past ASCII", "AB\xff" "2CD", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TransferCode::isWellFormed(c.code), c.wellFormed);
  }
}

TEST(TransferCode, MadeCodesAreWellFormedAndDiffer) {
  const std::string first = TransferCode::gen();
  // Starting out equal to first makes the loop draw at least once; it stops at the first code that
  // differs, after three draws at most.
  std::string other = first;
  // 2.2 billion codes: two draws in a row that agree point at a stuck source.
  for (int i = 0; i < 3 && other == first; ++i) other = TransferCode::gen();
  EXPECT_TRUE(TransferCode::isWellFormed(first)) << first;
  EXPECT_TRUE(TransferCode::isWellFormed(other)) << other;
  EXPECT_NE(first, other);
}

}  // namespace
}  // namespace brim
