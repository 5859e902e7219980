/*
 * Builds folders of power supplies in a scratch directory and checks the sources SysfsPowerSupply
 * reads from them. Each supply becomes a folder named after it, with one file per attribute, so a
 * case is plain data from files to expected sources.
 */
#include "platform/PowerSupply.h"

#include "support/Scratch.h"

#include <gtest/gtest.h>

namespace brim {
namespace {

using test::Scratch;

struct Supply {
  std::string name;
  std::vector<std::pair<std::string, std::string>> files;
};

TEST(SysfsPowerSupply, ReadsBatteriesAndMains) {
  struct Case {
    const char* name;
    std::vector<Supply> supplies;
    // A battery's level, none if unreadable, and whether mains power is online; mains alone gives
    // an empty list.
    std::vector<PowerSource> expected;
  };
  const Case cases[] = {
      {"desktop without battery", {{"AC", {{"type", "Mains\n"}, {"online", "1\n"}}}}, {}},
      {"laptop on mains",
       {{"AC", {{"type", "Mains\n"}, {"online", "1\n"}}}, {"BAT0", {{"type", "Battery\n"}, {"capacity", "85\n"}}}},
       {{85, true}}},
      {"laptop on battery",
       {{"ADP1", {{"type", "Mains\n"}, {"online", "0\n"}}}, {"BAT0", {{"type", "Battery\n"}, {"capacity", "42\n"}}}},
       {{42, false}}},
      {"USB-C charger counts as mains",
       {{"ucsi-source-psy-1", {{"type", "USB\n"}, {"online", "1\n"}}},
        {"BAT1", {{"type", "Battery\n"}, {"capacity", "7\n"}}}},
       {{7, true}}},
      {"a mouse battery is not the machine's",
       {{"hidpp_battery_0", {{"type", "Battery\n"}, {"scope", "Device\n"}, {"capacity", "90\n"}}},
        {"BAT0", {{"type", "Battery\n"}, {"capacity", "55\n"}}}},
       {{55, false}}},
      {"sorted by name, unreadable level kept as none",
       {{"BAT1", {{"type", "Battery\n"}, {"capacity", "60\n"}}},
        {"BAT0", {{"type", "Battery\n"}, {"capacity", "n/a\n"}}}},
       {{std::nullopt, false}, {60, false}}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new root for each case: a BAT0 left from "laptop on battery" would add a second source
    // where the next case expects only {7, true}.
    Scratch root;
    for (auto& s : c.supplies)
      for (auto& [file, content] : s.files) root.write(s.name + "/" + file, content);
    EXPECT_EQ(SysfsPowerSupply(root.path().string()).sources(), c.expected);
  }
}

TEST(SysfsPowerSupply, MissingFolderGivesNoSource) {
  // The root exists but nothing creates "absent" in it, so the path is sure to be missing.
  Scratch root;
  EXPECT_TRUE(SysfsPowerSupply(root / "absent").sources().empty());
}

}  // namespace
}  // namespace brim
