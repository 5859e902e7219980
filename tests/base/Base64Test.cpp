/*
 * Checks Base64 in both directions: known pairs are encoded and decoded back, all 256 byte values
 * make the round trip, and the decoder has to return nothing for text that departs from the padded
 * standard alphabet.
 */
#include "base/Base64.h"

#include <gtest/gtest.h>

#include <string>

using namespace brim;

TEST(Base64, EncodesTheRfcVectorsAndDecodesThemBack) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  // The last row gives its length, 5, because a plain literal would end at the leading NUL; its
  // bytes bring out both + and / in the text.
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\0\xFF\xFE\x3E\x3F", 5), "AP/+Pj8="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(base64Encode(c.bytes), c.text);
    auto back = base64Decode(c.text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, c.bytes);
  }
}

TEST(Base64, AllByteValuesRoundTrip) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  auto text = base64Encode(bytes);
  // 256 bytes make 85 full groups of three and one padded group: 86 * 4 = 344.
  EXPECT_EQ(text.size(), 344u);
  EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos);
  EXPECT_EQ(base64Decode(text), bytes);
}

TEST(Base64, RejectsAnythingButStrictPaddedText) {
  const char* bad[] = {
      "Zg",          // no padding
      "Zg=",         // short padding
      "Zm9v\n",      // line break
      "Zm9v Zm9v",   // space
      "Zm9vYmFy\r\n",
      "Zm-v",        // URL-safe alphabet
      "Zm_v",
      "Z===",        // too much padding
      "Zg==Zm9v",    // padding before the end
      "=Zm9",
      "Zm9v====",
      "Zm9\xC3\xA9",  // non-ASCII
  };
  for (const char* t : bad) {
    SCOPED_TRACE(t);
    EXPECT_FALSE(base64Decode(t));
  }
}
