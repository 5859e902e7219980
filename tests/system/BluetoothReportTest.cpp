/*
 * Feeds hand-built text reports to SystemData::parseBluetooth and compares the optional
 * AirpodsInfo that comes back. Indentation carries the meaning here: it tells a device's header
 * from the levels beneath it, so a helper writes the lines with an exact count of leading spaces.
 * One full report serves the ordinary case, and small ones probe one rule each.
 */
#include "system/SystemData.h"

#include <gtest/gtest.h>

namespace brim {
namespace {

// Ends the line with a newline, so calls can be joined with + into a report; n counts spaces, not
// tabs.
std::string indent(int n, const std::string& text) { return std::string(n, ' ') + text + "\n"; }

// The shape of the system's report: the controller, then devices by state.
const std::string kReport = indent(0, "Bluetooth:") + indent(4, "Bluetooth Controller:") +
                            indent(10, "Address: 00:00:00:00:00:00") + indent(6, "Connected:") +
                            indent(10, "AirPods Pro de Léa:") + indent(14, "Address: 11:22:33:44:55:66") +
                            indent(14, "Case Battery Level: 60%") + indent(14, "Left Battery Level: 85%") +
                            indent(14, "Right Battery Level: 90%") + indent(10, "Souris:") +
                            indent(14, "Battery Level: 40%");

TEST(ParseBluetooth, Reports) {
  struct Case {
    const char* name;
    std::string report;
    std::optional<AirpodsInfo> expected;
  };
  // The levels in AirpodsInfo follow the name as left, right, case and single. From kReport the
  // first device gives 85, 90 and 60, and the 40% of Souris is left out. Headers are accepted at
  // 10 and 14 spaces and refused at 9 and 15; a level whose header was refused has no device to
  // belong to, hence nullopt.
  const Case cases[] = {
      {"earbuds with case", kReport, AirpodsInfo{"AirPods Pro de Léa", 85, 90, 60, std::nullopt}},
      {"empty report", "", std::nullopt},
      {"level before any header is ignored", indent(14, "Battery Level: 50%"), std::nullopt},
      {"header indented 9 is not a header", indent(9, "Casque:") + indent(14, "Battery Level: 50%"), std::nullopt},
      {"header indented 15 is not a header", indent(15, "Casque:") + indent(16, "Battery Level: 50%"), std::nullopt},
      {"header indented 10", indent(10, "Casque:") + indent(14, "Battery Level: 50%"),
       AirpodsInfo{"Casque", std::nullopt, std::nullopt, std::nullopt, 50}},
      {"header indented 14", indent(14, "Casque:") + indent(16, "Battery Level: 50%"),
       AirpodsInfo{"Casque", std::nullopt, std::nullopt, std::nullopt, 50}},
      {"a header naming Bluetooth is not a device",
       indent(10, "Bluetooth Casque:") + indent(14, "Battery Level: 50%"), std::nullopt},
      {"a case level alone does not count",
       indent(10, "Boîtier:") + indent(14, "Case Battery Level: 70%") + indent(10, "Buds:") +
           indent(14, "Left Battery Level: 20%"),
       AirpodsInfo{"Buds", 20, std::nullopt, std::nullopt, std::nullopt}},
      {"two devices: the first", indent(10, "A:") + indent(14, "Battery Level: 10%") + indent(10, "B:") +
                                     indent(14, "Battery Level: 20%"),
       AirpodsInfo{"A", std::nullopt, std::nullopt, std::nullopt, 10}},
      {"a value that is not a number sets nothing",
       indent(10, "A:") + indent(14, "Left Battery Level: beaucoup") + indent(14, "Right Battery Level: 30 %"),
       AirpodsInfo{"A", std::nullopt, 30, std::nullopt, std::nullopt}},
      {"a later line overwrites", indent(10, "A:") + indent(14, "Battery Level: 10%") + indent(14, "Battery Level: 15%"),
       AirpodsInfo{"A", std::nullopt, std::nullopt, std::nullopt, 15}},
      {"tabs are not indentation", "\t\t\t\t\t\t\t\t\t\tA:\n" + indent(14, "Battery Level: 10%"), std::nullopt},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Optionals compare whole: nullopt matches only nullopt, so an entry with a name and no level
    // would fail the cases that expect nothing.
    EXPECT_EQ(SystemData::parseBluetooth(c.report), c.expected);
  }
}

}  // namespace
}  // namespace brim
