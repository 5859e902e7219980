/*
 * Builds the battery list from the directories under root_, one per supply. A first pass notes
 * whether a mains-like supply is online and collects the batteries; the result is built only
 * afterwards, because a supply sorted after a battery can still set the flag all entries share.
 */
#include "platform/PowerSupply.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>

namespace brim {
namespace {

namespace fs = std::filesystem;

// The first line of a small sysfs attribute, without its line feed.
std::optional<std::string> attribute(const fs::path& dir, const char* name) {
  std::ifstream in(dir / name);
  if (!in) return std::nullopt;
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

// The whole text must be a number: "87" gives 87, while "87%", an empty text or an overflow gives
// nullopt.
std::optional<std::int64_t> integer(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), v);
  if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return v;
}

bool isMainsLike(const std::string& type) { return type == "Mains" || type.rfind("USB", 0) == 0; }

}  // namespace

std::vector<PowerSource> SysfsPowerSupply::sources() const {
  std::vector<fs::path> entries;
  std::error_code ec;
  // A missing or unreadable root_ sets ec instead of throwing, which leaves the list empty.
  for (fs::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
  // Directory order is unspecified; sorting keeps the batteries' order the same between calls.
  std::sort(entries.begin(), entries.end());

  bool ac = false;
  std::vector<fs::path> batteries;
  for (auto& dir : entries) {
    auto type = attribute(dir, "type").value_or("");
    if (isMainsLike(type)) {
      if (attribute(dir, "online").value_or("0") == "1") ac = true;
    } else if (type == "Battery" || type == "UPS") {
      if (attribute(dir, "scope").value_or("") == "Device") continue;  // a peripheral's own battery
      batteries.push_back(dir);
    }
  }
  std::vector<PowerSource> out;
  // A battery without a readable capacity is still listed, with nullopt.
  for (auto& dir : batteries) out.push_back({integer(attribute(dir, "capacity")), ac});
  return out;
}

}  // namespace brim
