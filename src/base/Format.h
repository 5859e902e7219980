#pragma once
// Texts for people and numbers for scripts.
//
// Dates and numbers for the user go through ICU with the "fr_FR" locale,
// which gives what Foundation's formatters give on a French Mac (abbreviated
// names with their full stop, U+202F between digit groups, the decimal
// comma). Numbers written into scripts never depend on a locale.
//
// Thread-safe: formatters are cached per thread.
#include <cstddef>
#include <string>
#include <string_view>

#include "base/MainQueue.h"

namespace brim {

// `t` written with an ICU date pattern ("EEE d MMM" → "lun. 14 déc.").
// An empty time zone means the process's local zone (TZ); otherwise an Olson
// id such as "Europe/Paris" or "UTC"; an unknown zone gives the empty text.
std::string formatDate(WallTime t, std::string_view pattern, std::string_view locale = "fr_FR",
                       std::string_view timeZone = {});

enum class Grouping { on, off };

// `value` with between minFractionDigits and maxFractionDigits digits after
// the decimal separator, rounded half to even. Empty text when ICU fails.
std::string formatNumber(double value, int minFractionDigits, int maxFractionDigits,
                         Grouping grouping = Grouping::on, std::string_view locale = "fr_FR");

// The shortest text that reads back as `value`, in plain decimal form with a
// point ("0.5", "-3", "100000000000000000000"); never an exponent. A value
// that is not finite gives "0", and -0 gives "0".
std::string posixNumber(double value);
// printf("%.*f") without the locale: exactly fractionDigits digits after a
// point (posixFixed(0.25, 1) is "0.2"). Not finite gives 0 in that form.
std::string posixFixed(double value, int fractionDigits);

// Foundation's uppercased(): every letter in upper case ("lun." → "LUN.").
std::string upperCased(std::string_view text);
// Foundation's capitalized: in each word (words are separated by white
// space) the first letter in title case and the others in lower case.
std::string capitalized(std::string_view text);

// User-perceived characters (extended grapheme clusters): "é" written as e
// plus a combining accent is one, and so is a family emoji.
std::size_t graphemeCount(std::string_view text);
// The first n user-perceived characters of text.
std::string prefixGraphemes(std::string_view text, std::size_t n);

// The texts above replace ill-formed UTF-8 in their input with U+FFFD.

}  // namespace brim
