/*
 * Reduces typed or pasted text to what a code entry keeps, at most six characters. One rule
 * collects decimal digits, the other upper-cases and cuts; both return a new string and hold no
 * state.
 */
#include "party/view/PartyEntry.h"

#include "base/Utf8.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

namespace brim {

std::string partyEntryRule(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size() && out.size() < 6;) {
    // decodeUtf8 moves i on; the loop has no other step.
    char32_t c = decodeUtf8(text, i);
    if (c == kUtf8Invalid) continue;
    if (u_charType(static_cast<UChar32>(c)) != U_DECIMAL_DIGIT_NUMBER) continue;
    const int v = u_charDigitValue(static_cast<UChar32>(c));
    if (v >= 0 && v <= 9) out.push_back(static_cast<char>('0' + v));
  }
  return out;
}

std::string castEntryRule(std::string_view text) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // Upper-casing comes before the cut because it can lengthen the text: "straße" becomes "STRASSE"
  // and is cut to "STRASS".
  s.toUpper(icu::Locale::getRoot());
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> chars(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_SUCCESS(status)) {
    chars->setText(s);
    int32_t end = chars->first();
    for (int n = 0; n < 6; ++n) {
      int32_t next = chars->next();
      if (next == icu::BreakIterator::DONE) break;
      // end stays on the last boundary reached, so shorter text is kept whole.
      end = next;
    }
    s.truncate(end);
  }
  std::string out;
  s.toUTF8String(out);
  return out;
}

}  // namespace brim
