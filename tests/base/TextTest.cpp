/*
 * Checks the text helpers for trimming, ASCII case, percent escapes, file URLs, path components
 * and invisible format characters. Most tests are tables of inputs with exact outputs. Two rules
 * run through them: bytes that are not valid UTF-8 pass through the trimming and filtering helpers
 * unchanged, while the two decoding helpers give no value at all for input they cannot accept.
 */
#include "base/Text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace brim;

TEST(Text, TrimUnicodeWhitespace) {
  struct Case {
    const char* name;
    std::string in, out;
  };
  // White space outside ASCII takes several bytes, so it must be matched as whole characters: the
  // cut sequence \xe2\x80 begins like U+2028 but stays. The literal "\xff" "a\xfe" is split
  // because a hex escape would otherwise take the letter a as one more digit.
  const Case cases[] = {
      {"plain", "  Salut\t\n", "Salut"},
      {"inner spaces kept", " a  b ", "a  b"},
      {"no-break and narrow no-break", "\u00A0Réunion\u202F", "Réunion"},
      {"ideographic and em space", "\u3000\u2003x\u3000", "x"},
      {"line and paragraph separators", "\u2028x\u2029", "x"},
      {"NEL and vertical tab", "\u0085\vx\v\u0085", "x"},
      {"only spaces", " \u00A0\n\u3000", ""},
      {"empty", "", ""},
      {"zero width space is not white space", "\u200Bx\u200B", "\u200Bx\u200B"},
      {"emoji kept", " 👍🏽 ", "👍🏽"},
      {"invalid bytes kept", " \xff" "a\xfe ", "\xff" "a\xfe"},
      {"truncated sequence at the end", "a \xe2\x80", "a \xe2\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(trimUnicodeWhitespace(c.in), c.out);
  }
}

TEST(Text, TrimAscii) {
  EXPECT_EQ(trimAscii(" \t a b \r\n"), "a b");
  // The second argument replaces the default set, so the line breaks stay.
  EXPECT_EQ(trimAscii("\n a \n", " \t"), "\n a \n");
  EXPECT_EQ(trimAscii(" \t", " \t"), "");
  EXPECT_EQ(trimAscii("\u00A0a\u00A0"), "\u00A0a\u00A0");  // not ASCII white space
}

TEST(Text, AsciiCaseLeavesOtherBytesAlone) {
  EXPECT_EQ(asciiLower("Content-LENGTH: É"), "content-length: É");
  EXPECT_EQ(asciiUpper("gzip é"), "GZIP é");
  EXPECT_TRUE(equalsIgnoringAsciiCase("Content-Length", "content-length"));
  // The two letters differ in their second UTF-8 byte, 0x89 against 0xA9, and bytes outside ASCII
  // are compared as they are.
  EXPECT_FALSE(equalsIgnoringAsciiCase("É", "é"));
  EXPECT_FALSE(equalsIgnoringAsciiCase("abc", "abcd"));
}

TEST(Text, PercentDecoded) {
  struct Case {
    const char* name;
    std::string in;
    std::optional<std::string> out;
  };
  // UTF-8 is checked after decoding: %C3%A9 gives two bytes that together make é, while %FF gives
  // a byte that can stand in no text. One bad escape refuses the whole input instead of returning
  // the part before it.
  const Case cases[] = {
      {"plain", "abc", "abc"},
      {"escapes", "R%C3%A9union%20%C3%A0%2015%20h", "Réunion à 15 h"},
      {"lower-case hex", "%c3%a9", "é"},
      {"plus stays", "a+b", "a+b"},
      {"escaped slash", "a%2Fb", "a/b"},
      {"truncated escape", "abc%4", std::nullopt},
      {"lone percent", "100%", std::nullopt},
      {"bad hex", "%zz", std::nullopt},
      {"not UTF-8 once decoded", "%FF", std::nullopt},
      {"escaped NUL kept", "a%00b", std::string("a\0b", 3)},
      {"encoded plus", "a%2Bb", "a+b"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(percentDecoded(c.in), c.out);
  }
  // A default view has a null data pointer; it must count as empty input, not as a failure.
  EXPECT_EQ(percentDecoded(std::string_view()), "");
}

TEST(Text, PathFromFileURL) {
  struct Case {
    const char* name;
    std::string in;
    std::optional<std::string> out;
  };
  // Stricter than plain percent decoding, which accepts a%2Fb and a%00b. A decoded slash would add
  // a path component that the URL did not have, and a NUL would cut the path short in system
  // calls. The host may be empty or localhost in any case of letters.
  const Case cases[] = {
      {"plain", "file:///media/Clé%20USB", "/media/Clé USB"},
      {"localhost", "file://localhost/mnt/x", "/mnt/x"},
      {"localhost in capitals", "file://LOCALHOST/mnt/x", "/mnt/x"},
      {"other host", "file://server/mnt/x", std::nullopt},
      {"other scheme", "smb://server/share", std::nullopt},
      {"relative", "file:mnt/x", std::nullopt},
      {"one slash", "file:/mnt/x", "/mnt/x"},
      {"escaped slash", "file:///a%2Fb", std::nullopt},
      {"fragment", "file:///a#b", std::nullopt},
      {"escaped NUL", "file:///a%00b", std::nullopt},
      {"bad escape", "file:///a%zz", std::nullopt},
      {"embedded NUL", std::string("file:///a\0b", 11), std::nullopt},
      {"trailing slash kept", "file:///Volumes/Disk/", "/Volumes/Disk/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pathFromFileURL(c.in), c.out);
  }
}

TEST(Text, LastPathComponent) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  // The result is what follows the last slash, so a path ending in one gives an empty name and not
  // the folder's. The NUL row needs explicit lengths, 5 in and 3 out.
  const Case cases[] = {
      {"absolute", "/home/iveth/Téléchargements/photo.jpg", "photo.jpg"},
      {"bare name", "photo.jpg", "photo.jpg"},
      {"trailing slash", "/home/iveth/", ""},
      {"root", "/", ""},
      {"empty", "", ""},
      {"dot file", "dir/.hidden", ".hidden"},
      {"NUL kept", std::string("a/b\0c", 5), std::string("b\0c", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lastPathComponent(c.in), c.out);
  }
}

TEST(Text, WithoutFormatCharacters) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  // Shown as it stands, the first name would read "invoiceexe.txt", since the override turns the
  // rest around; without it the real ending is visible. The last row is 6 bytes long because
  // U+200B takes three, and 3 bytes remain.
  const Case cases[] = {
      {"right-to-left override", "invoice\u202etxt.exe", "invoicetxt.exe"},
      {"every bidirectional control", "a\u202a\u202b\u202c\u202d\u202e\u2066\u2067\u2068\u2069b", "ab"},
      {"marks and zero widths", "\u200bx\u200c\u200d\u200e\u200fy", "xy"},
      {"Arabic letter mark", "r\u061cs", "rs"},
      {"byte order mark", "\ufeffnotes.txt", "notes.txt"},
      {"soft hyphen and word joiner", "fac\u00adture\u2060.pdf", "facture.pdf"},
      {"a tag from beyond the first plane", "flag\U000e0067.png", "flag.png"},
      {"nothing but format characters", "\u202e\u200b\ufeff", ""},
      {"visible letters of either direction kept", "שלום مرحبا é 🙂.txt", "שלום مرحبا é 🙂.txt"},
      {"spaces and controls are not format characters", "a b\tc\u00a0d", "a b\tc\u00a0d"},
      {"bytes that are not UTF-8 kept", "a\xff\u202e\xc3", "a\xff\xc3"},
      {"NUL kept", std::string("a\0\u200bb", 6), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(withoutFormatCharacters(c.in), c.out);
  }
}
