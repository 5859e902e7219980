#pragma once
// Percent-encoding of values placed in a URL query. Thread-safe.
#include <string>
#include <string_view>

namespace brim {

// Every byte but the unreserved ones (letters, digits, "-", ".", "_", "~")
// as %XX: "Rock & Roll" → "Rock%20%26%20Roll", "C++" → "C%2B%2B".
std::string encodeQueryStrict(std::string_view text);

// The characters a query allows pass unchanged, except "&", "+" and "=",
// which are encoded with everything else.
std::string encodeQueryValue(std::string_view text);

}  // namespace brim
