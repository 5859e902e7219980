/*
 * Turns dotted version strings into lists of integers for isNewer, and hands out the one
 * process-wide updater object. Each string is split at its dots and the two lists are compared
 * from the left, number by number, so 1.10 is newer than 1.9.
 */
#include "app/AutoUpdater.h"

#include <charconv>
#include <cstdint>
#include <vector>

namespace brim {
namespace {

std::int64_t versionPart(std::string_view p) {
  std::size_t i = 0;
  bool negative = false;
  // std::from_chars accepts a leading minus but no plus, so the sign is taken off here and only a
  // minus is put back.
  if (!p.empty() && (p[0] == '+' || p[0] == '-')) {
    negative = p[0] == '-';
    i = 1;
  }
  if (i == p.size()) return 0;
  for (std::size_t k = i; k < p.size(); ++k)
    if (p[k] < '0' || p[k] > '9') return 0;
  // Parse with the sign so that INT64_MIN is in range and anything past it is not.
  std::string digits = (negative ? "-" : "") + std::string(p.substr(i));
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
  return v;
}

std::vector<std::int64_t> versionParts(std::string_view v) {
  std::vector<std::int64_t> parts;
  std::size_t start = 0;
  while (start <= v.size()) {
    auto dot = v.find('.', start);
    auto piece = v.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // An empty piece is dropped instead of counting as 0, so "1..2" reads as 1, 2 and a trailing
    // dot adds nothing.
    if (!piece.empty()) parts.push_back(versionPart(piece));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

}  // namespace

AutoUpdater& AutoUpdater::shared() {
  static auto* updater = new AutoUpdater();  // process-wide, never released
  return *updater;
}

bool AutoUpdater::isNewer(std::string_view a, std::string_view than) {
  auto pa = versionParts(a), pb = versionParts(than);
  std::size_t n = std::max(pa.size(), pb.size());
  for (std::size_t i = 0; i < n; ++i) {
    std::int64_t x = i < pa.size() ? pa[i] : 0;
    std::int64_t y = i < pb.size() ? pb[i] : 0;
    if (x != y) return x > y;
  }
  // Equal in all parts, so neither of 1.2 and 1.2.0 is newer than the other.
  return false;
}

}  // namespace brim
