/*
 * Writes dates and numbers as text, changes case, and counts or cuts text by the characters a
 * reader sees. Text comes in as UTF-8, is worked on as ICU's UTF-16 string and goes back as UTF-8.
 * Formatters and the grapheme iterator are built on first use and kept per thread, so no lock
 * guards them. A date or number that ICU cannot format gives an empty string, while the posix
 * functions bypass ICU and locales and fall back to zero.
 */
#include "base/Format.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <memory>
#include <unordered_map>

namespace brim {
namespace {

// Building an ICU formatter costs far more than using one, and views ask for
// the same few patterns at every redraw.
template <class T>
class FormatterCache {
 public:
  T* find(const std::string& key) {
    auto it = map_.find(key);
    return it == map_.end() ? nullptr : it->second.get();
  }
  T* insert(const std::string& key, std::unique_ptr<T> f) {
    // A full cache is emptied whole, which destroys formatters handed out earlier: a pointer from
    // find or insert holds only until the next insert on the same thread.
    if (map_.size() >= kMaxEntries) map_.clear();
    return map_.emplace(key, std::move(f)).first->second.get();
  }

 private:
  static constexpr std::size_t kMaxEntries = 32;
  std::unordered_map<std::string, std::unique_ptr<T>> map_;
};

icu::UnicodeString fromUtf8(std::string_view s) {
  // fromUTF8 turns ill-formed input into U+FFFD.
  // ICU lengths are 32-bit; nothing shown to a person comes near that.
  auto n = static_cast<int32_t>(std::min<std::size_t>(s.size(), INT32_MAX));
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), n));
}

std::string toUtf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

// The copy gives ICU the terminating NUL that a string_view need not have.
icu::Locale makeLocale(std::string_view name) { return icu::Locale(std::string(name).c_str()); }

// Gives the thread's formatter for these three values, or null when the locale, pattern or zone is
// refused; failures are not cached. The NULs in the key keep its parts from running together. An
// empty zone leaves ICU's default zone in place.
icu::SimpleDateFormat* dateFormatter(std::string_view pattern, std::string_view locale, std::string_view zone) {
  thread_local FormatterCache<icu::SimpleDateFormat> cache;
  std::string key;
  key.append(locale).append(1, '\0').append(zone).append(1, '\0').append(pattern);
  if (auto* f = cache.find(key)) return f;

  icu::Locale loc = makeLocale(locale);
  if (loc.isBogus()) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  auto f = std::make_unique<icu::SimpleDateFormat>(fromUtf8(pattern), loc, status);
  if (U_FAILURE(status)) return nullptr;
  if (!zone.empty()) {
    std::unique_ptr<icu::TimeZone> tz(icu::TimeZone::createTimeZone(fromUtf8(zone)));
    icu::UnicodeString id;
    if (!tz || tz->getID(id) == icu::UnicodeString(UCAL_UNKNOWN_ZONE_ID)) return nullptr;
    f->adoptTimeZone(tz.release());
  }
  return cache.insert(key, std::move(f));
}

const icu::number::LocalizedNumberFormatter* numberFormatter(int minFraction, int maxFraction, Grouping grouping,
                                                            std::string_view locale) {
  thread_local FormatterCache<icu::number::LocalizedNumberFormatter> cache;
  std::string key = std::to_string(minFraction) + ',' + std::to_string(maxFraction) + ',' +
                    (grouping == Grouping::on ? "g," : "n,") + std::string(locale);
  if (auto* f = cache.find(key)) return f;

  icu::Locale loc = makeLocale(locale);
  if (loc.isBogus()) return nullptr;
  auto f = std::make_unique<icu::number::LocalizedNumberFormatter>(
      icu::number::NumberFormatter::withLocale(loc)
          .precision(icu::number::Precision::minMaxFraction(minFraction, maxFraction))
          .roundingMode(UNUM_ROUND_HALFEVEN)
          .grouping(grouping == Grouping::on ? UNUM_GROUPING_AUTO : UNUM_GROUPING_OFF));
  return cache.insert(key, std::move(f));
}

// The iterator keeps a pointer to the text it walks; it is pointed back at
// this empty text before the caller's string goes away.
thread_local const icu::UnicodeString kNoText;

// Lends the thread's one grapheme iterator to a string for the length of a scope. The string must
// outlive the walk, and two walks must not overlap on a thread, since the second would point the
// same iterator at its own text. get() is null when ICU could not build the iterator.
class GraphemeWalk {
 public:
  explicit GraphemeWalk(const icu::UnicodeString& s);
  ~GraphemeWalk() {
    if (it_) it_->setText(kNoText);
  }
  GraphemeWalk(const GraphemeWalk&) = delete;
  GraphemeWalk& operator=(const GraphemeWalk&) = delete;
  icu::BreakIterator* get() const { return it_; }

 private:
  icu::BreakIterator* it_;
};

// Built once per thread; a failure is kept as null and not tried again.
icu::BreakIterator* graphemeIterator() {
  thread_local std::unique_ptr<icu::BreakIterator> it = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> b(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) b.reset();
    return b;
  }();
  return it.get();
}

GraphemeWalk::GraphemeWalk(const icu::UnicodeString& s) : it_(graphemeIterator()) {
  if (it_) it_->setText(s);
}

}  // namespace

std::string formatDate(WallTime t, std::string_view pattern, std::string_view locale, std::string_view timeZone) {
  auto* f = dateFormatter(pattern, locale, timeZone);
  if (!f) return {};
  // floor rounds toward the past before the epoch too: -0.5 ms becomes -1, where a plain cast
  // would give 0.
  auto ms = std::chrono::floor<std::chrono::milliseconds>(t.time_since_epoch()).count();
  icu::UnicodeString out;
  f->format(static_cast<UDate>(ms), out);
  return toUtf8(out);
}

std::string formatNumber(double value, int minFractionDigits, int maxFractionDigits, Grouping grouping,
                         std::string_view locale) {
  int minF = std::clamp(minFractionDigits, 0, 100);
  // The minimum wins over a smaller maximum: 3 and 1 become 3 and 3.
  int maxF = std::clamp(maxFractionDigits, minF, 100);
  auto* f = numberFormatter(minF, maxF, grouping, locale);
  if (!f) return {};
  UErrorCode status = U_ZERO_ERROR;
  auto formatted = f->formatDouble(value, status);
  icu::UnicodeString text = formatted.toString(status);
  if (U_FAILURE(status)) return {};
  return toUtf8(text);
}

std::string posixNumber(double value) {
  // Catches negative zero as well, which to_chars would write as "-0".
  if (!std::isfinite(value) || value == 0) return "0";
  // Fixed notation never needs more than 330 characters for a double.
  char buf[400];
  // Without a precision to_chars writes the fewest digits that read back as the same double: 0.1
  // gives "0.1", 1500 gives "1500".
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (r.ec != std::errc()) return "0";
  return std::string(buf, r.ptr);
}

std::string posixFixed(double value, int fractionDigits) {
  int digits = std::clamp(fractionDigits, 0, 100);
  // NaN and infinities still get their decimals: with two digits they give "0.00".
  if (!std::isfinite(value)) value = 0;
  // 330 leaves room for the sign, the up to 309 integer digits of a double and the point.
  std::string buf(330 + static_cast<std::size_t>(digits), '\0');
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, digits);
  if (r.ec != std::errc()) return "0";
  buf.resize(static_cast<std::size_t>(r.ptr - buf.data()));
  return buf;
}

std::string upperCased(std::string_view text) {
  icu::UnicodeString s = fromUtf8(text);
  // The root locale keeps the result independent of the user's language: "i" becomes a plain "I"
  // even under Turkish. The text may grow, as "ß" becomes "SS".
  s.toUpper(icu::Locale::getRoot());
  return toUtf8(s);
}

// Cuts the text into runs of white space and of anything else, copies the former unchanged and
// title-cases each of the latter as one word. So "hello  wORLD-wide" gives "Hello  World-wide",
// both spaces kept. Only a run's very first character is raised: "(ABC" becomes "(abc".
std::string capitalized(std::string_view text) {
  icu::UnicodeString s = fromUtf8(text);
  icu::UnicodeString out;
  int32_t i = 0;
  const int32_t n = s.length();
  while (i < n) {
    int32_t start = i;
    bool space = u_isUWhiteSpace(s.char32At(i));
    while (i < n && static_cast<bool>(u_isUWhiteSpace(s.char32At(i))) == space) i = s.moveIndex32(i, 1);
    icu::UnicodeString part(s, start, i - start);
    if (!space)
      part.toTitle(nullptr, icu::Locale::getRoot(), U_TITLECASE_WHOLE_STRING | U_TITLECASE_NO_BREAK_ADJUSTMENT);
    out += part;
  }
  return toUtf8(out);
}

std::size_t graphemeCount(std::string_view text) {
  icu::UnicodeString s = fromUtf8(text);
  GraphemeWalk walk(s);
  auto* it = walk.get();
  // Without an iterator code points are counted instead, so "e" with a combining accent counts as
  // two, not one.
  if (!it) return static_cast<std::size_t>(s.countChar32());
  std::size_t count = 0;
  for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) ++count;
  return count;
}

// Cuts after at most n graphemes, never inside one while the iterator is there. A shorter text
// comes back whole: for "ab" and n = 5, end goes to 1, then 2, and DONE stops the loop.
std::string prefixGraphemes(std::string_view text, std::size_t n) {
  icu::UnicodeString s = fromUtf8(text);
  GraphemeWalk walk(s);
  auto* it = walk.get();
  int32_t end = 0;
  if (!it) {
    end = s.moveIndex32(0, static_cast<int32_t>(std::min<std::size_t>(n, INT32_MAX)));
  } else {
    for (std::size_t k = 0; k < n; ++k) {
      int32_t b = it->next();
      if (b == icu::BreakIterator::DONE) break;
      end = b;
    }
  }
  return toUtf8(icu::UnicodeString(s, 0, end));
}

}  // namespace brim
