/*
 * Draws and checks transfer codes against one shared alphabet and length, so what gen() makes
 * passes isWellFormed().
 */
#include "files/TransferCode.h"

#include <algorithm>
#include <random>

namespace brim {

std::string TransferCode::gen() {
  // uniform_int_distribution draws without the modulo's bias.
  static thread_local std::random_device device;
  // Both bounds are inclusive: 36 characters give 0 to 35.
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  std::string code;
  for (std::size_t i = 0; i < kLength; ++i) code.push_back(kAlphabet[pick(device)]);
  return code;
}

bool TransferCode::isWellFormed(std::string_view code) {
  return code.size() == kLength &&
         std::all_of(code.begin(), code.end(), [](char c) { return kAlphabet.find(c) != std::string_view::npos; });
}

}  // namespace brim
