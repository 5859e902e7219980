/*
 * Checks two percent-encoders for query text against one table. Both turn a space into %20, not +,
 * and escape UTF-8 byte by byte: é becomes %C3%A9.
 */
#include "system/QueryEncoding.h"

#include <gtest/gtest.h>

namespace brim {
namespace {

TEST(QueryEncoding, Values) {
  struct Case {
    const char* text;
    const char* strict;  // iTunes search terms
    // Keeps / : and ? but escapes & = + and #, which would otherwise alter the query.
    const char* value;   // LRCLIB values
  };
  const Case cases[] = {
      {"Rock & Roll", "Rock%20%26%20Roll", "Rock%20%26%20Roll"},
      {"C++", "C%2B%2B", "C%2B%2B"},
      {"a=b", "a%3Db", "a%3Db"},
      {"100%", "100%25", "100%25"},
      {"AC/DC: Live?", "AC%2FDC%3A%20Live%3F", "AC/DC:%20Live?"},
      {"Beyoncé", "Beyonc%C3%A9", "Beyonc%C3%A9"},
      {"#1 [x]", "%231%20%5Bx%5D", "%231%20%5Bx%5D"},
      {"-._~", "-._~", "-._~"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(encodeQueryStrict(c.text), c.strict);
    EXPECT_EQ(encodeQueryValue(c.text), c.value);
  }
}

}  // namespace
}  // namespace brim
