/*
 * Pins down the exact text of the formatting helpers: dates and numbers in French, numbers for
 * scripts that ignore the locale, changes of case, and counting and cutting by visible character.
 * Most tests walk a table of inputs and expected strings, with a trace naming the row that failed.
 * Expected dates depend on the time zone the tests run in, and the last test repeats a few calls
 * on a second thread.
 */
#include "base/Format.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <thread>

using namespace brim;

namespace {

// Digit groups are separated by U+202F NARROW NO-BREAK SPACE in French.
#define NNBSP "\u202F"

// Builds the instant from calendar fields read as UTC, so what a test expects differs from its
// arguments by the zone's offset: 08:05 here reads 09:05 in Paris in December.
WallTime utc(int y, unsigned m, unsigned d, int hh, int mm) {
  using namespace std::chrono;
  return sys_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm};
}

}  // namespace

TEST(Format, FrenchDates) {
  struct Case {
    const char* name;
    WallTime t;
    const char* pattern;
    std::string expected;
    // Set by the named-zone row alone; the other rows expect Paris time.
    const char* zone = "";
  };
  // Tests run in Europe/Paris: UTC+1 in winter, UTC+2 in summer.
  const Case cases[] = {
      {"abbreviated weekday and month", utc(2026, 12, 14, 8, 5), "EEE d MMM", "lun. 14 déc."},
      {"full names", utc(2026, 12, 14, 8, 5), "EEEE d MMMM y", "lundi 14 décembre 2026"},
      {"February keeps its accent and its full stop", utc(2026, 2, 3, 12, 0), "EEE d MMM", "mar. 3 févr."},
      {"July", utc(2026, 7, 14, 12, 0), "EEEE d MMMM", "mardi 14 juillet"},
      {"June is short already", utc(2026, 6, 4, 12, 0), "EEE d MMM", "jeu. 4 juin"},
      {"24-hour time in winter", utc(2026, 12, 14, 8, 5), "HH:mm", "09:05"},
      {"24-hour time in summer", utc(2026, 7, 14, 21, 30), "HH:mm", "23:30"},
      {"late on New Year's Eve in UTC is the new year in Paris", utc(2026, 12, 31, 23, 30), "EEEE d MMMM y",
       "vendredi 1 janvier 2027"},
      {"a named zone", utc(2026, 12, 31, 23, 30), "EEEE d MMMM y HH:mm", "jeudi 31 décembre 2026 23:30", "UTC"},
      {"narrow weekday", utc(2026, 12, 16, 12, 0), "EEEEE", "M"},
      {"abbreviated month alone", utc(2026, 1, 20, 12, 0), "MMM", "janv."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(formatDate(c.t, c.pattern, "fr_FR", c.zone), c.expected);
  }
}

TEST(Format, UnknownTimeZoneGivesEmptyText) {
  // A zone that can't be found must not fall back to another one, which would show a plausible but
  // wrong time.
  EXPECT_EQ(formatDate(utc(2026, 12, 14, 8, 5), "HH:mm", "fr_FR", "Mars/Olympus_Mons"), "");
}

TEST(Format, CalendarStripTexts) {
  // The weekday in upper case and the month capitalised, as the dashboard shows them.
  EXPECT_EQ(upperCased(formatDate(utc(2026, 12, 14, 12, 0), "EEE")), "LUN.");
  // 17 December 2026 is a Thursday, jeudi, hence the J.
  EXPECT_EQ(upperCased(formatDate(utc(2026, 12, 17, 12, 0), "EEEEE")), "J");
  EXPECT_EQ(capitalized(formatDate(utc(2026, 12, 14, 12, 0), "MMM")), "Déc.");
  EXPECT_EQ(capitalized(formatDate(utc(2026, 8, 14, 12, 0), "MMM")), "Août");
}

TEST(Format, FrenchNumbers) {
  struct Case {
    const char* name;
    double value;
    int minF, maxF;
    Grouping grouping;
    std::string expected;
  };
  // The half-to-even rows use 0.125, 0.375 and 2.5, which a double holds exactly, so they are true
  // ties. 9.96 at one decimal becomes 10.0, and with a minimum of 0 decimals the zero is dropped,
  // leaving 10.
  const Case cases[] = {
      {"groups and decimal comma", 1234567.891, 0, 2, Grouping::on, "1" NNBSP "234" NNBSP "567,89"},
      {"a thousand is grouped", 1234, 0, 0, Grouping::on, "1" NNBSP "234"},
      {"negative", -1234.5, 0, 2, Grouping::on, "-1" NNBSP "234,5"},
      {"below one", 0.5, 0, 1, Grouping::on, "0,5"},
      {"no trailing zeros past the minimum", 12.0, 0, 1, Grouping::on, "12"},
      {"minimum fraction digits", 3, 2, 2, Grouping::on, "3,00"},
      {"half to even, down", 0.125, 0, 2, Grouping::on, "0,12"},
      {"half to even, up", 0.375, 0, 2, Grouping::on, "0,38"},
      {"half to even at the unit", 2.5, 0, 0, Grouping::on, "2"},
      {"disk sizes: 1,5 Go", 1.5, 0, 1, Grouping::off, "1,5"},
      {"disk sizes: 9,96 rounds to 10", 9.96, 0, 1, Grouping::off, "10"},
      {"disk sizes: 999,999 Ko stays in Ko", 999.999, 0, 0, Grouping::off, "1000"},
      {"plain style has no groups", 31000, 0, 0, Grouping::off, "31000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(formatNumber(c.value, c.minF, c.maxF, c.grouping), c.expected);
  }
}

TEST(Format, ScriptNumbersNeverUseTheLocale) {
  struct Case {
    double value;
    std::string shortest;
    std::string oneDigit;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The two functions part on negative zero: the shortest form drops the sign, the fixed one keeps
  // it. NaN and both infinities come out as zero, and 1e-7 is written out without an exponent.
  const Case cases[] = {
      {0.5, "0.5", "0.5"},
      {-3, "-3", "-3.0"},
      {1234567.25, "1234567.25", "1234567.2"},  // no groups; the tie goes to even
      {0.1, "0.1", "0.1"},
      {0.05, "0.05", "0.1"},  // 0.05 is a little above 0.05 as a double, as printf sees it
      {1e20, "100000000000000000000", "100000000000000000000.0"},
      {1e-7, "0.0000001", "0.0"},
      {-0.0, "0", "-0.0"},
      {std::nan(""), "0", "0.0"},
      {inf, "0", "0.0"},
      {-inf, "0", "0.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shortest);
    EXPECT_EQ(posixNumber(c.value), c.shortest);
    EXPECT_EQ(posixFixed(c.value, 1), c.oneDigit);
  }
  // Shortest means it reads back as the same double.
  for (double v : {0.1 + 0.2, 1.0 / 3.0, 123456.789e-3, 5e-324, 1.7976931348623157e308}) {
    // The values include the smallest and the largest finite double, where an exponent would be
    // the usual notation; the second check allows only digits, a minus and a point. 0.1 + 0.2 is
    // not the double 0.3, so it needs all its digits to read back equal.
    SCOPED_TRACE(v);
    EXPECT_EQ(std::strtod(posixNumber(v).c_str(), nullptr), v);
    EXPECT_EQ(posixNumber(v).find_first_not_of("-0123456789."), std::string::npos);
  }
}

TEST(Format, Capitalisation) {
  struct Case {
    std::string in, upper, capital;
  };
  // Upper case can lengthen the text, as ß becomes SS. Capitalising works on each word and lowers
  // the rest, so ÉMILE gives Émile, while spaces and tabs stay as they were.
  const Case cases[] = {
      {"déc.", "DÉC.", "Déc."},
      {"élodie et ÉMILE", "ÉLODIE ET ÉMILE", "Élodie Et Émile"},
      {"  deux\tmots ", "  DEUX\tMOTS ", "  Deux\tMots "},
      {"straße", "STRASSE", "Straße"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(upperCased(c.in), c.upper);
    EXPECT_EQ(capitalized(c.in), c.capital);
  }
}

TEST(Format, Graphemes) {
  struct Case {
    const char* name;
    std::string text;
    // The count is for the whole text and does not depend on n, which only says how many
    // characters the prefix may have.
    std::size_t count;
    std::size_t n;
    std::string prefix;
  };
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // man ZWJ woman ZWJ girl
  const std::string flag = "\U0001F1EB\U0001F1F7";                           // FR regional indicators
  const std::string eAcute = "e\u0301";                                      // e + combining acute
  // With the combining accent, "Ren", é and "e" are 7 bytes and 6 code points but 5 characters, so
  // a prefix of 4 ends after the accent. In the last row the byte FF comes back as the three bytes
  // of U+FFFD, so a prefix is not always a slice of its input. That literal is split because b
  // would otherwise be read as part of the hex escape.
  const Case cases[] = {
      {"ascii", "Solvie", 6, 3, "Sol"},
      {"precomposed accents", "Élodie", 6, 2, "Él"},
      {"combining accent stays with its letter", "Ren" + eAcute + "e", 5, 4, "Ren" + eAcute},
      {"family emoji is one character", family + "ok", 3, 1, family},
      {"flag is one character", "a" + flag + "b", 3, 2, "a" + flag},
      {"CR LF is one character", "a\r\nb", 3, 2, "a\r\n"},
      {"n past the end gives the whole text", "abc", 3, 40, "abc"},
      {"zero gives nothing", "abc", 3, 0, ""},
      {"empty", "", 0, 5, ""},
      {"ill-formed bytes count as U+FFFD", "a\xFF" "b", 3, 2, "a\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(graphemeCount(c.text), c.count);
    EXPECT_EQ(prefixGraphemes(c.text, c.n), c.prefix);
  }
}

TEST(Format, WorksOnOtherThreads) {
  std::string date, number, prefix;
  // The thread writes the strings by reference, so they may be read only after the join. The calls
  // leave out locale and grouping, and the defaults still have to give French text with grouped
  // digits.
  std::thread t([&] {
    date = formatDate(utc(2026, 12, 14, 8, 5), "EEE d MMM");
    number = formatNumber(1234.5, 0, 1);
    prefix = prefixGraphemes("Élodie", 3);
  });
  t.join();
  EXPECT_EQ(date, "lun. 14 déc.");
  EXPECT_EQ(number, "1" NNBSP "234,5");
  EXPECT_EQ(prefix, "Élo");
}
