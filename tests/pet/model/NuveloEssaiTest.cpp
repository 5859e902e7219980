// The self-check command run as a process against the pet service double.
#include "NuveloServiceDouble.h"
#include "base/ManualQueue.h"
#include "base/UserDefaults.h"
#include "pet/model/NuveloApi.h"
#include "support/BuildPaths.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace brim {
namespace {

using Json = nlohmann::json;
const std::string kEssaiToken = "foyer-essai-0123456789";

// A file that can't be opened gives an empty string, the same as an empty file, so a caller
// comparing two reads must first check that the text isn't empty.
std::string lireFichier(const std::string& chemin) {
  std::ifstream f(chemin, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The newline ending the last line adds no entry: "a\nb\n" gives 2 lines, which is what the count
// of 12 relies on.
std::vector<std::string> lignes(const std::string& texte) {
  std::vector<std::string> out;
  std::stringstream s(texte);
  for (std::string l; std::getline(s, l);) out.push_back(l);
  return out;
}

class NuveloEssaiTest : public ::testing::Test {
 protected:
  NuveloEssaiTest() {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char modele[] = "/tmp/nuvelo-essai-XXXXXX";
    racine_ = mkdtemp(modele);
    dossier_ = racine_ + "/reglages";
    // The expected output quotes these starting values (40 → 64, 10 → 100), so change both
    // together. The six nulls are six empty boxes, enough for box 5 to exist.
    service.ajouterFoyer(kEssaiToken, Json::parse(R"({"stats": {"calins": 40, "toilette": 10},
      "potager": [null, null, null, null, null, null]})"));
  }
  ~NuveloEssaiTest() override { std::filesystem::remove_all(racine_); }

  // Stores the token under the settings key, not in the secret file. The UserDefaults object is
  // gone when this returns, before the child opens the same folder.
  void lier() {
    UserDefaults d(dossier_);
    d.setData("VeyTavoli", R"({"name": "Iveth", "code": "123456"})");
    d.set("VeyTavoliFoyer", kEssaiToken);
  }

  struct Fin {
    // Stays -1 when the child didn't exit by itself, a value no real exit status (0 to 255) can
    // equal.
    int statut = -1;
    std::string sortie;
  };

  // Runs the self-check as the program does, with only VEY_NUVELO_API and
  // the settings folder changed in its environment.
  Fin lancer(std::optional<std::string> api) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string v = *e;
      if (v.starts_with("VEY_NUVELO_API=") || v.starts_with("BRIMLET_CONFIG_DIR=") ||
          v.starts_with("DBUS_SESSION_BUS_ADDRESS="))
        continue;
      env.push_back(v);
    }
    // No Secret Service: the token's file in the settings folder is read.
    env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + racine_ + "/pas-de-bus");
    // No value leaves the variable unset, while an empty string sets it to nothing; the loopback
    // test tries both.
    if (api) env.push_back("VEY_NUVELO_API=" + *api);
    env.push_back("BRIMLET_CONFIG_DIR=" + dossier_);
    // These pointers look into the strings of env, so env must not grow or change from here until
    // the spawn. The null entry marks the end of the list.
    std::vector<char*> envp;
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string programme = brim::paths::kEssaiNuvelo, mode = "essai-nuvelo";
    char* argv[] = {programme.data(), mode.data(), nullptr};
    std::string sortie = racine_ + "/sortie.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A file, unlike a pipe, needs no reader while the child runs. O_TRUNC matters because some
    // tests launch several times and reuse the same path.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, sortie.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, programme.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0);
    Fin fin;
    int status = 0;
    // Polling with WNOHANG keeps the 60 s limit in force; a blocking waitpid would hold this
    // thread for as long as the child lives.
    bool fini = queue.runUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, Seconds{60});
    if (!fini) {
      kill(pid, SIGKILL);
      // Collects the killed child so that it doesn't remain as a zombie.
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "the self-check did not end";
    }
    if (WIFEXITED(status)) fin.statut = WEXITSTATUS(status);
    fin.sortie = lireFichier(sortie);
    return fin;
  }

  // Declaration order matters: scoped refers to queue, and service is built after both and
  // destroyed before them.
  ManualQueue queue;
  ScopedMainQueue scoped{queue};
  NuveloServiceDouble service;
  std::string racine_;
  std::string dossier_;
};

// The burst must not wait for the service: its first reply comes only after
// kDelai, so a burst that waited would take at least that long. Its own
// 50 ms verdict is the program's, printed as it found it; on a loaded
// machine it may miss it, and the exit status follows that line.
TEST_F(NuveloEssaiTest, EveryCheckPassesAgainstTheServiceAndSettingsStayUntouched) {
  constexpr double kDelai = 2.0;
  NuveloServiceDouble::Panne lente;
  lente.delai = Seconds{kDelai};
  service.panne("/api/foyer/action", lente);
  lier();
  const std::string reglages = lireFichier(dossier_ + "/defaults.json");
  ASSERT_FALSE(reglages.empty());
  const auto debut = std::chrono::steady_clock::now();
  Fin fin = lancer(service.base());
  const double duree = std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count();
  // Proves the delay was really applied; without it, a short burst time below would show nothing.
  EXPECT_GE(duree, kDelai) << "the first gesture's reply was not held";
  auto l = lignes(fin.sortie);
  ASSERT_EQ(l.size(), 12u) << fin.sortie;
  const std::string texte = " 4 gestes envoyés sans attendre (";
  ASSERT_TRUE(l[0].size() > texte.size() && l[0].find(texte) != std::string::npos && l[0].ends_with(" ms)")) << l[0];
  // Keeps what stands between the opening bracket and the 4 characters of " ms)": "(12 ms)" gives
  // 12.
  const std::size_t a = l[0].find(texte) + texte.size();
  const double ms = std::strtod(l[0].substr(a, l[0].size() - a - 4).c_str(), nullptr);
  // The limit is 2000 / 4 = 500 ms: ten times the program's own 50 ms verdict, to allow for a
  // loaded machine, yet far below the 2 s that waiting would take.
  EXPECT_LT(ms, kDelai * 1000 / 4) << "the burst waited for the service";
  EXPECT_EQ(l[0].starts_with("✓"), ms < 50.0) << l[0];
  EXPECT_TRUE(l[0].starts_with("✓") || l[0].starts_with("✗")) << l[0];
  EXPECT_EQ(fin.statut, l[0].starts_with("✓") ? 0 : 1) << fin.sortie;
  const std::vector<std::string> suite = {
      "✓ câlins prédits tout de suite (40 → 64)",
      "✓ toilette prédite à 100 (10 → 100)",
      "✓ case 5 plantée tout de suite",
      "✓ scène lancée (bain)",
      "✓ occupé pendant l'envoi",
      "✓ file vidée",
      "✓ état = celui du serveur après confirmation",
      "✓ case 5 confirmée par le serveur",
      "✓ récolte prédite (case vidée)",
      "✓ retour en arrière après refus (case de nouveau plantée)",
      "✓ message d'erreur affiché (pas encore mûr)",
  };
  EXPECT_EQ(std::vector<std::string>(l.begin() + 1, l.end()), suite);
  EXPECT_EQ(fin.sortie.find(kEssaiToken), std::string::npos);
  EXPECT_EQ(lireFichier(dossier_ + "/defaults.json"), reglages) << "the self-check wrote the user's settings";

  std::vector<std::string> types;
  for (const auto& a : service.actions()) types.push_back(a.value("type", ""));
  // The refused harvest is listed too: the double records it even though the program has to roll
  // it back.
  EXPECT_EQ(types, (std::vector<std::string>{"calin", "calin", "bain", "planter", "recolter"}));
  for (const auto& r : service.serveur().received()) {
    if (r.path != "/api/foyer/jeu") {
      EXPECT_EQ(r.header("Authorization"), "Bearer " + kEssaiToken);
    }
  }
}

TEST_F(NuveloEssaiTest, TheTokenIsReadFromItsFileAndLeftAsItWas) {
  struct Case {
    const char* name;
    std::optional<std::string> file, oldKey;
  };
  // The first case has no key to fall back on, so only the file can supply the token; in the
  // second the file's text must be rejected for the key to be used.
  const std::vector<Case> cases = {
      {"file only", kEssaiToken, std::nullopt},
      {"a file that is not a token, then the old key", "pas un jeton", kEssaiToken},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case without the file or key of the one before.
    std::filesystem::remove_all(dossier_);
    {
      UserDefaults d(dossier_);
      d.setData("VeyTavoli", R"({"name": "Iveth", "code": "123456"})");
      if (c.oldKey) d.set("VeyTavoliFoyer", *c.oldKey);
    }
    const std::string fichier = dossier_ + "/tavoliFoyer.secret";
    if (c.file) {
      std::ofstream(fichier) << *c.file;
      std::filesystem::permissions(fichier, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    const std::string reglages = lireFichier(dossier_ + "/defaults.json");
    Fin fin = lancer(service.base());
    // Every check passes; the burst's own 50 ms verdict may miss on a loaded
    // machine, and the exit status follows it alone.
    auto l = lignes(fin.sortie);
    ASSERT_EQ(l.size(), 12u) << fin.sortie;
    for (std::size_t i = 1; i < l.size(); ++i) EXPECT_TRUE(l[i].starts_with("✓")) << l[i];
    EXPECT_EQ(fin.statut, l[0].starts_with("✓") ? 0 : 1) << fin.sortie;
    EXPECT_EQ(lireFichier(dossier_ + "/defaults.json"), reglages);
    if (c.file) {
      // Also holds for the rejected file: it isn't replaced with the token found under the old
      // key.
      EXPECT_EQ(lireFichier(fichier), *c.file);
    }
    for (const auto& r : service.serveur().received()) {
      if (r.path != "/api/foyer/jeu") {
        EXPECT_EQ(r.header("Authorization"), "Bearer " + kEssaiToken);
      }
    }
  }
}

TEST_F(NuveloEssaiTest, AnAcceptedHarvestFailsTheRollbackChecks) {
  lier();
  service.accepterRecolte = true;
  Fin fin = lancer(service.base());
  EXPECT_EQ(fin.statut, 1);
  auto l = lignes(fin.sortie);
  ASSERT_EQ(l.size(), 12u) << fin.sortie;
  // Line 0 is the burst's timing verdict, checked by its own test.
  for (std::size_t i = 1; i < 10; ++i) EXPECT_TRUE(l[i].starts_with("✓")) << l[i];
  EXPECT_EQ(l[10], "✗ retour en arrière après refus (case de nouveau plantée)");
  EXPECT_EQ(l[11], "✗ message d'erreur affiché (Récolte : •)");
}

TEST_F(NuveloEssaiTest, AShortGardenFailsItsChecksAndTheRunGoesOn) {
  lier();
  service.etat(kEssaiToken)["potager"] = Json::array({nullptr, nullptr});
  Fin fin = lancer(service.base());
  EXPECT_EQ(fin.statut, 1);
  auto l = lignes(fin.sortie);
  ASSERT_EQ(l.size(), 12u) << fin.sortie;
  for (std::size_t i : {3u, 8u, 9u, 10u}) EXPECT_TRUE(l[i].starts_with("✗")) << l[i];
  for (std::size_t i : {1u, 2u, 4u, 5u, 6u, 7u}) EXPECT_TRUE(l[i].starts_with("✓")) << l[i];
}

TEST_F(NuveloEssaiTest, OnlyALoopbackServiceIsReached) {
  lier();
  const std::optional<std::string> valeurs[] = {
      std::nullopt,
      "localhost",
      "http://x.example/?127.0.0.1",
      "",
      "http://127.0.0.1.example/",
      "http://127.0.0.1@x.example/",
      "ftp://127.0.0.1/",
  };
  for (const auto& v : valeurs) {
    SCOPED_TRACE(v.value_or("(unset)"));
    Fin fin = lancer(v);
    EXPECT_EQ(fin.statut, 1);
    EXPECT_EQ(fin.sortie, "VEY_NUVELO_API doit pointer vers un serveur local\n");
  }
  EXPECT_EQ(service.serveur().receivedCount(), 0u);
}

TEST_F(NuveloEssaiTest, WithoutAHomeThereIsNoState) {
  Fin fin = lancer(service.base());
  EXPECT_EQ(fin.statut, 1);
  EXPECT_EQ(fin.sortie, "✗ pas d'état\n");
  EXPECT_EQ(service.serveur().receivedCount(), 0u);
}

TEST(NuveloApi, LoopbackGuardAndEndpointUrls) {
  struct Case {
    std::optional<std::string> valeur;
    bool locale;
  };
  // Any address in 127.x.x.x counts, with or without a port or path; the IPv6 loopback and a bare
  // localhost don't.
  const Case cases[] = {
      {"http://127.0.0.1:8080/", true}, {"https://127.0.0.10/api/", true}, {"http://127.255.0.1", true},
      {"http://128.0.0.1/", false},     {"http://[::1]/", false},           {"localhost:8080", false},
      {std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.valeur.value_or("(unset)"));
    EXPECT_EQ(NuveloApi::isLocal(c.valeur), c.locale);
  }
  struct Url {
    const char* base;
    const char* attendu;
  };
  // A path in the base is kept and joined with exactly one slash, whether or not the base ends in
  // one. An empty or unreadable base falls back to the default service.
  const Url urls[] = {
      {"http://127.0.0.1:9/", "http://127.0.0.1:9/api/foyer"},
      {"http://127.0.0.1:9", "http://127.0.0.1:9/api/foyer"},
      {"http://127.0.0.1:9/v2", "http://127.0.0.1:9/v2/api/foyer"},
      {"http://127.0.0.1:9/v2/", "http://127.0.0.1:9/v2/api/foyer"},
      {"", "https://nuvelo.brimlet.app/api/foyer"},
      {"pas une url", "https://nuvelo.brimlet.app/api/foyer"},
  };
  for (const auto& u : urls) {
    SCOPED_TRACE(u.base);
    setenv(NuveloApi::kVariable, u.base, 1);
    EXPECT_EQ(NuveloApi::url("api/foyer"), u.attendu);
  }
  // Checks the default with the variable unset, and keeps the last value from reaching later tests
  // in this process.
  unsetenv(NuveloApi::kVariable);
  EXPECT_EQ(NuveloApi::url("api/foyer/jeu"), "https://nuvelo.brimlet.app/api/foyer/jeu");
}

}  // namespace
}  // namespace brim
