/*
 * Runs the settings-backed friends link over a table of stored values. Each row empties the
 * scratch directory and fills a new store before it builds the link on top, so no value leaks from
 * one row to the next. The partner, the token and what a new subscription receives are then
 * compared with the row.
 */
#include "pet/model/SettingsFriendsLink.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace brim {
namespace {

TEST(SettingsFriendsLink, ReadsThePartnerAndAWellFormedToken) {
  char modele[] = "/tmp/nuvelo-link-XXXXXX";
  std::string dossier = mkdtemp(modele);
  // An empty optional in the first three fields means the value is not stored, or no secret is
  // passed.
  struct Case {
    const char* name;
    std::optional<std::string> tavoli;
    std::optional<std::string> token;
    std::optional<std::string> secret;
    std::optional<FriendsLink::Friend> partner;
    std::optional<std::string> attendu;
  };
  // This token has 22 characters and shows that a dash and an underscore are accepted. The rows
  // refuse 15 and 201 characters, while a 16-character secret passes.
  const std::string bon = "abcdefghij-KLMNOP_0123";
  const Case cases[] = {
      {"both stored", R"({"name": "Iveth", "code": "123456", "x": 1})", bon, std::nullopt,
       FriendsLink::Friend{"Iveth", "123456"}, bon},
      {"nothing stored", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"partner without code", R"({"name": "Iveth"})", bon, std::nullopt, std::nullopt, bon},
      {"partner not JSON", "Iveth", bon, std::nullopt, std::nullopt, bon},
      {"token too short", std::nullopt, "abcdefghij12345", std::nullopt, std::nullopt, std::nullopt},
      {"token too long", std::nullopt, std::string(201, 'a'), std::nullopt, std::nullopt, std::nullopt},
      {"token with a line break", std::nullopt, "abcdefghij\r\n12345678", std::nullopt, std::nullopt, std::nullopt},
      {"token with an accent", std::nullopt, "abcdefghijé12345678", std::nullopt, std::nullopt, std::nullopt},
      {"secret store first", std::nullopt, bon, std::string(16, 'z'), std::nullopt, std::string(16, 'z')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dossier);
    UserDefaults d(dossier);
    if (c.tavoli) d.setData(SettingsFriendsLink::kTavoli, *c.tavoli);
    if (c.token) d.set(SettingsFriendsLink::kTavoliFoyer, *c.token);
    d.setWritesToMemoryOnly(true);
    SettingsFriendsLink link(d, c.secret);
    EXPECT_EQ(link.tavoli(), c.partner);
    EXPECT_EQ(link.tavoliFoyer(), c.attendu);
    std::vector<std::optional<std::string>> vus;
    auto abo = link.sinkTavoliFoyer([&](const std::optional<std::string>& t) { vus.push_back(t); });
    // Subscribing delivers the current value at once, so one entry is expected even when there is
    // no token.
    EXPECT_EQ(vus, (std::vector<std::optional<std::string>>{c.attendu}));
  }
  std::filesystem::remove_all(dossier);
}

}  // namespace
}  // namespace brim
