/*
 * Runs a table of byte strings through toValidUtf8 and checks that well-formed text comes back
 * unchanged while ill-formed parts turn into U+FFFD.
 */
#include "base/Utf8.h"

#include <gtest/gtest.h>

#include <string>

using namespace brim;

TEST(Utf8, IllFormedPartsBecomeOneReplacementEach) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  // E2 80 is a sound start of a sequence, so cut short it costs one replacement; E0 can't be
  // followed by 80, so E0 80 AF costs three.
  const Case cases[] = {
      {"ascii", "abc", "abc"},
      {"two, three and four bytes", "\xC3\xA9\xE2\x80\xAF\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x80\xAF\xF0\x9F\x98\x80"},
      {"lone continuation", "a\x80z", "a" + r + "z"},
      {"truncated three-byte sequence at the end", "a\xE2\x80", "a" + r},
      {"truncated sequence before ascii", "\xE2\x80z", r + "z"},
      {"overlong two bytes", "\xC0\xAF", r + r},
      {"overlong three bytes", "\xE0\x80\xAF", r + r + r},
      {"surrogate", "\xED\xA0\x80", r + r + r},
      {"past U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
      {"invalid lead bytes", "\xF5\xFF", r + r},
      {"bad byte inside starts the next sequence", "\xE2\x28\xA1", r + "(" + r},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(toValidUtf8(c.in), c.out);
    // Valid input is exactly the input that comes back unchanged.
    EXPECT_EQ(isValidUtf8(c.in), c.in == c.out);
  }
}
