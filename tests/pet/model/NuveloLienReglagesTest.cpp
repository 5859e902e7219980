/*
 * Stores a partner record and a token in settings kept in a temporary directory, builds the link
 * object over them, and compares what it reads back. The directory is removed before each case, so
 * nothing stored by an earlier one carries over. A malformed value is expected to read as absent.
 */
#include "pet/model/NuveloLienReglages.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace brim {
namespace {

TEST(NuveloLienReglages, ReadsThePartnerAndAWellFormedToken) {
  char modele[] = "/tmp/nuvelo-lien-XXXXXX";
  // mkdtemp overwrites the six X in modele, so that has to be a writable array.
  std::string dossier = mkdtemp(modele);
  struct Case {
    const char* name;
    std::optional<std::string> tavoli;
    std::optional<std::string> token;
    std::optional<std::string> secret;
    std::optional<NuveloLien::Partenaire> partenaire;
    std::optional<std::string> attendu;
  };
  const std::string bon = "abcdefghij-KLMNOP_0123";
  // Token lengths of 15 and 201 are refused while the 22 characters of bon pass; a line break or
  // an accented letter also refuses the token.
  const Case cases[] = {
      {"both stored", R"({"name": "Iveth", "code": "123456", "x": 1})", bon, std::nullopt,
       NuveloLien::Partenaire{"Iveth", "123456"}, bon},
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
    if (c.tavoli) d.setData(NuveloLienReglages::kTavoli, *c.tavoli);
    if (c.token) d.set(NuveloLienReglages::kTavoliFoyer, *c.token);
    d.setWritesToMemoryOnly(true);
    NuveloLienReglages lien(d, c.secret);
    EXPECT_EQ(lien.tavoli(), c.partenaire);
    EXPECT_EQ(lien.tavoliFoyer(), c.attendu);
    std::vector<std::optional<std::string>> vus;
    auto abo = lien.sinkTavoliFoyer([&](const std::optional<std::string>& t) { vus.push_back(t); });
    // Subscribing delivers the current value once, right away, even when there is no token.
    EXPECT_EQ(vus, (std::vector<std::optional<std::string>>{c.attendu}));
  }
  std::filesystem::remove_all(dossier);
}

}  // namespace
}  // namespace brim
