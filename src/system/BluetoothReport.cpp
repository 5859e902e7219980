// The system's Bluetooth report ("system_profiler SPBluetoothDataType") read
// for the first device that reports battery levels.
#include "system/SystemData.h"

#include "base/Text.h"

#include <charconv>

namespace brim {
namespace {

// The whole string must be a number: "85" gives 85, while "85 x" and "" give none. from_chars
// takes no leading plus, hence the skip.
std::optional<std::int64_t> integer(const std::string& s) {
  const char* b = s.data();
  const char* e = s.data() + s.size();
  if (b != e && *b == '+') ++b;
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(b, e, v);
  if (b == e || ec != std::errc() || end != e) return std::nullopt;
  return v;
}

std::string removeAll(std::string s, const std::string& what) {
  for (auto p = s.find(what); p != std::string::npos; p = s.find(what, p)) s.erase(p, what.size());
  return s;
}

bool hasLevels(const AirpodsInfo& d) { return d.left || d.right || d.single; }

}  // namespace

// Reads the report line by line, with current holding the device whose lines are being read. A
// device without levels is replaced at the next header.
std::optional<AirpodsInfo> SystemData::parseBluetooth(const std::string& report) {
  struct Label {
    const char* text;
    std::optional<std::int64_t> AirpodsInfo::*field;
  };
  // Labels are matched at the start of the trimmed line, so "Battery Level:" does not catch "Left
  // Battery Level:".
  static const Label labels[] = {{"Left Battery Level:", &AirpodsInfo::left},
                                 {"Right Battery Level:", &AirpodsInfo::right},
                                 {"Case Battery Level:", &AirpodsInfo::caseLvl},
                                 {"Battery Level:", &AirpodsInfo::single}};
  std::optional<AirpodsInfo> current;
  for (std::size_t start = 0; start <= report.size();) {
    auto end = report.find('\n', start);
    if (end == std::string::npos) end = report.size();
    std::string line = report.substr(start, end - start);
    start = end + 1;

    std::size_t indent = line.find_first_not_of(' ');
    if (indent == std::string::npos) indent = line.size();
    std::string t(trimAscii(line, " \t"));
    // Only spaces count as indent. Lines outside 10 to 14 spaces are read as details of the
    // current device.
    bool header = !t.empty() && t.back() == ':' && t.find("Bluetooth") == std::string::npos && indent >= 10 &&
                  indent <= 14;
    if (header) {
      if (current && hasLevels(*current)) return current;  // the first device with levels wins
      current = AirpodsInfo{t.substr(0, t.size() - 1), std::nullopt, std::nullopt, std::nullopt, std::nullopt};
      continue;
    }
    if (!current) continue;
    for (auto& l : labels) {
      if (t.rfind(l.text, 0) != 0) continue;
      // "Left Battery Level: 85%" loses label and percent sign and is trimmed to "85". An
      // unreadable value leaves the field unset.
      if (auto v = integer(std::string(trimAscii(removeAll(removeAll(t, l.text), "%"), " \t")))) {
        (*current).*(l.field) = v;
        break;
      }
    }
  }
  // The last device has no header after it, so its levels are checked here.
  if (current && hasLevels(*current)) return current;
  return std::nullopt;
}

}  // namespace brim
