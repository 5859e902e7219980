#include "base/Format.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <memory>

namespace brim {
namespace {
template <class F>
void eachBoundary(std::string_view utf8, F f) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) return;
  it->setText(text);
  int32_t prev = it->first();
  for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) {
    if (!f(text, prev, b)) return;
    prev = b;
  }
}
}  // namespace

std::string prefixGraphemes(std::string_view utf8, std::size_t n) {
  std::size_t count = 0;
  int32_t end = 0;
  icu::UnicodeString whole;
  eachBoundary(utf8, [&](const icu::UnicodeString& text, int32_t, int32_t b) {
    if (count == n) return false;
    ++count;
    end = b;
    whole = text;
    return true;
  });
  std::string out;
  whole.tempSubString(0, end).toUTF8String(out);
  return out;
}

std::size_t graphemeCount(std::string_view utf8) {
  std::size_t count = 0;
  eachBoundary(utf8, [&](const icu::UnicodeString&, int32_t, int32_t) {
    ++count;
    return true;
  });
  return count;
}

}  // namespace brim
