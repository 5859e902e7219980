#pragma once
// The code two sides of a file transfer agree on: six characters drawn
// uniformly from the upper-case Latin letters and the digits, about 2.2
// billion codes. The drop box and brimlet-nearby make theirs here, and the
// nearby transfer takes no other kind: its odds against a stranger rest on
// all six characters being random.
#include <cstddef>
#include <string>
#include <string_view>

namespace brim {

struct TransferCode {
  static constexpr std::size_t kLength = 6;
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

  // A fresh code from the system's random source.
  static std::string gen();
  // Whether code is kLength characters of kAlphabet, nothing else.
  static bool isWellFormed(std::string_view code);
};

}  // namespace brim
