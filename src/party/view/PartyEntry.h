#pragma once
// The code entries of the party and cast tabs: what each keeps of a typed
// or pasted text. Thread-safe (no state).
#include <string>
#include <string_view>

namespace brim {

// Decimal digits of any script as ASCII digits, every other character
// dropped, cut to six: "１２３-４５６" → "123456".
std::string partyEntryRule(std::string_view text);

// The text in upper case (full Unicode mapping, no locale), cut to its first
// six user-perceived characters.
std::string castEntryRule(std::string_view text);

}  // namespace brim
