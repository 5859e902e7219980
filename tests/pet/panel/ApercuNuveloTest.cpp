// The image mode run as the program, on small fixtures: eight pictures,
// status 0, parents made, reruns replace, stored settings untouched and no
// request to the pet service.
#include "../model/NuveloServiceDouble.h"
#include "base/ManualQueue.h"
#include "support/BuildPaths.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace brim {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The tests walk this list to find each picture by name; a missing one loads with width 0 and
// fails the size checks.
const char* const kImages[] = {"soins.png",   "nourrir.png", "habiller.png",      "cuisine.png",
                               "potager.png", "journal.png", "scene-courses.png", "scene-bain.png"};

// At "maintenant" the carrot has grown for 1,060 of its 4,000 seconds, so the first box is planted
// but not ripe.
constexpr const char* kEtat = R"({"stats": {"ventre": 50, "calins": 40, "toilette": 60, "energie": 70}, "humeur": "calme",
  "xp": 10, "niveau": {"nom": "P2", "xp": 0, "suivant": {"nom": "P3", "xp": 50}}, "etoiles": 3,
  "frigo": {"soupe": 2}, "inventaire": {"farine": 2, "oeuf": 1}, "accessoires": [],
  "mots": [{"id": "m1", "texte": "Coucou", "quand": 1700000000000, "lu": false}],
  "journal": [{"emoji": "🍳", "texte": "Une crêpe", "quand": 1699990000000}],
  "potager": [{"plante": "carotte", "plantee": 1699999000000, "fin": 1700003000000}, null, null, null, null, null],
  "maintenant": 1700000060000})";
constexpr const char* kJeu = R"({"recettes": [{"id": "soupe", "nom": "Soupe", "emoji": "🍲"}],
  "accessoires": {"couronne": {"nom": "Couronne", "emoji": "👑", "niveau": 1}}, "plantes": {"carotte": {"heures": 2}}})";

// A file that cannot be opened reads as an empty string.
std::string lire(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
// The stream is a temporary, so the file is flushed and closed when the statement ends, before the
// program is started on it.
void ecrire(const fs::path& p, const std::string& octets) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << octets;
}

// A PNG's pixels, straight RGBA.
struct Image {
  int w = 0, h = 0;
  std::vector<std::array<int, 4>> px;
  // Pixels are stored row by row, so (3, 2) in a picture 960 wide is entry 1923. The bounds are
  // not checked here; callers stay inside w and h.
  const std::array<int, 4>& at(int x, int y) const { return px[std::size_t(y) * w + x]; }
};
// An unreadable or missing PNG gives a 0 by 0 image instead of a failure, which the callers see
// through the width.
Image charger(const fs::path& p) {
  Image im;
  cairo_surface_t* s = cairo_image_surface_create_from_png(p.c_str());
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    im.w = cairo_image_surface_get_width(s), im.h = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* d = cairo_image_surface_get_data(s);
    for (int y = 0; y < im.h; ++y)
      for (int x = 0; x < im.w; ++x) {
        // Cairo holds a pixel as one native-endian 32-bit value with alpha in the top byte. A row
        // may be padded, so it is reached through the stride and not through the width.
        const std::uint32_t v = *reinterpret_cast<const std::uint32_t*>(d + std::size_t(y) * stride + 4 * x);
        const int a = int(v >> 24);
        // Cairo's colours are premultiplied by alpha, and this undoes it: 64 stored under alpha
        // 128 becomes 64 * 255 / 128 = 127. Alpha 0 gives 0, which also avoids a division by zero.
        auto c = [&](int shift) { return a ? int(((v >> shift) & 0xff) * 255 / a) : 0; };
        im.px.push_back({c(16), c(8), c(0), a});
      }
  }
  cairo_surface_destroy(s);
  return im;
}

// Gives each test its own scratch directory with a config home, a state file and a catalogue. The
// program runs as a separate process, so the test reaches it only through those files, its
// arguments and its environment.
struct ApercuNuveloTest : ::testing::Test {
  ManualQueue queue;
  ScopedMainQueue scoped{queue};
  NuveloServiceDouble service;
  fs::path racine;
  fs::path config;

  ApercuNuveloTest() {
    char modele[] = "/tmp/apercu-nuvelo-XXXXXX";
    racine = mkdtemp(modele);
    config = racine / "config";
    // A linked home: partner and token stored, the service a local double.
    ecrire(config / "brimlet" / "defaults.json",
           Json{{"VeyTavoli", Json{{"name", "Iveth"}, {"code", "123456"}}}, {"VeyTavoliFoyer", "jeton-de-test-0123456789"}}.dump());
    ecrire(racine / "etat.json", kEtat);
    ecrire(racine / "jeu.json", kJeu);
  }
  ~ApercuNuveloTest() override { fs::remove_all(racine); }

  // Runs the program to its end and returns its exit status, or -1 when the shell did not exit
  // normally. The call blocks the test's thread, so the double answers nothing meanwhile. Output
  // and errors both land in sortie.txt, which each run overwrites. Arguments stand between single
  // quotes and must not contain one.
  int lancer(const std::string& etat, const std::string& jeu, const fs::path& sortie) {
    const std::string cmd = "env -u DISPLAY -u BRIMLET_CONFIG_DIR XDG_CONFIG_HOME='" + config.string() + "' VEY_NUVELO_API='" +
                            service.base() + "' LSAN_OPTIONS=print_suppressions=0:suppressions=" + brim::paths::kLsanSuppressions + " '" +
                            brim::paths::kBrimlet + "' apercu-nuvelo '" + etat + "' '" + jeu + "' '" + sortie.string() + "' > '" +
                            (racine / "sortie.txt").string() + "' 2>&1";
    const int st = std::system(cmd.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  // Writing the same name twice in a test replaces the first file, so states that must coexist
  // need different names.
  fs::path etatFichier(const std::string& contenu, const char* nom) {
    ecrire(racine / nom, contenu);
    return racine / nom;
  }
};

TEST_F(ApercuNuveloTest, EightPicturesStatusZeroNothingPrintedNothingSent) {
  const std::string avant = lire(config / "brimlet" / "defaults.json");
  // None of these three nested directories exists yet, so the program has to make them.
  const fs::path sortie = racine / "a" / "b" / "c";
  ASSERT_EQ(lancer((racine / "etat.json").string(), (racine / "jeu.json").string(), sortie), 0) << lire(racine / "sortie.txt");
  EXPECT_EQ(lire(racine / "sortie.txt"), "");
  for (const char* f : kImages) {
    SCOPED_TRACE(f);
    Image im = charger(sortie / f);
    EXPECT_EQ(im.w, 960);
    EXPECT_EQ(im.h, 624);
  }
  EXPECT_EQ(lire(config / "brimlet" / "defaults.json"), avant);
  // The double takes in requests only while the context is iterated. The predicate never holds, so
  // this turns for the full 0.3 s and a request left waiting by the run gets counted before the
  // check.
  queue.runUntil([] { return false; }, Seconds{0.3});
  EXPECT_EQ(service.serveur().receivedCount(), 0u);
}

TEST_F(ApercuNuveloTest, BareAndWrappedStatesGiveTheSamePixelsAndAReRunReplaces) {
  const fs::path nu = racine / "nu", enveloppe = racine / "enveloppe";
  const std::string bare = kEtat;
  // The same state one level down, under "etat". It goes through a parse and a dump, so its text
  // differs from etat.json while its values do not.
  const fs::path f = etatFichier(Json{{"etat", Json::parse(bare)}}.dump(), "enveloppe.json");
  ASSERT_EQ(lancer((racine / "etat.json").string(), (racine / "jeu.json").string(), nu), 0);
  // Puts something that is not a picture where the run must write; reading the file back as a PNG
  // below shows it was replaced.
  ecrire(enveloppe / "soins.png", "pas une image");
  ASSERT_EQ(lancer(f.string(), (racine / "jeu.json").string(), enveloppe), 0);
  for (const char* i : kImages) {
    SCOPED_TRACE(i);
    // Compares the files' bytes, which is stricter than comparing pixels.
    EXPECT_EQ(lire(nu / i), lire(enveloppe / i));
  }
  EXPECT_EQ(charger(enveloppe / "soins.png").w, 960);
}

TEST_F(ApercuNuveloTest, AnInvalidCatalogueStillGivesEightPictures) {
  const fs::path jeu = etatFichier("{ pas du json", "jeu-casse.json");
  const fs::path sortie = racine / "casse";
  ASSERT_EQ(lancer((racine / "etat.json").string(), jeu.string(), sortie), 0);
  for (const char* f : kImages) EXPECT_EQ(charger(sortie / f).w, 960) << f;
  // A missing state file too.
  ASSERT_EQ(lancer((racine / "absent.json").string(), jeu.string(), racine / "vide"), 0);
  for (const char* f : kImages) EXPECT_EQ(charger(racine / "vide" / f).w, 960) << f;
}

// Pixels of a colour family in the portrait's block (top left of the panel).
int compter(const Image& im, const std::function<bool(const std::array<int, 4>&)>& famille) {
  int n = 0;
  // The block is 200 by 180 pixels, or 100 by 90 points at the pictures' scale of 2. The image
  // must be at least 220 pixels wide and 180 high.
  for (int y = 0; y < 180; ++y)
    for (int x = 20; x < 220; ++x) n += famille(im.at(x, y));
  return n;
}

TEST_F(ApercuNuveloTest, PortraitFollowsTheState) {
  auto image = [&](const char* modif, const char* nom) {
    Json e = Json::parse(kEtat);
    // Replaces or adds top-level keys only: a "stats" given here would take the place of the whole
    // object.
    e.update(Json::parse(modif));
    const fs::path f = etatFichier(e.dump(), nom);
    const fs::path sortie = racine / (std::string("images-") + nom);
    EXPECT_EQ(lancer(f.string(), (racine / "jeu.json").string(), sortie), 0);
    Image im = charger(sortie / "soins.png");
    EXPECT_EQ(im.w, 960) << nom;
    // After a failed size check a blank picture of the right size stands in, so that counting
    // pixels does not read outside the vector.
    if (im.w != 960) im = Image{960, 624, std::vector<std::array<int, 4>>(960 * 624)};
    return im;
  };
  const Image base = image("{}", "base.json");
  // Each family is a range of channels with a minimum gap between two of them, which keeps greys
  // out. For example (60, 150, 140) is teal: green leads red by 90, more than the 40 asked.
  auto teal = [](const std::array<int, 4>& p) { return p[1] > 110 && p[2] > 100 && p[0] < 110 && p[1] - p[0] > 40; };
  auto rouge = [](const std::array<int, 4>& p) { return p[0] > 190 && p[1] < 110 && p[2] < 110; };
  auto lilas = [](const std::array<int, 4>& p) { return p[0] > 140 && p[2] > 170 && p[1] < 160 && p[2] - p[1] > 40; };
  const Image dort = image(R"({"dort": true})", "dort.json");
  const Image malade = image(R"({"malade": true})", "malade.json");
  const Image couronne = image(R"({"accessoire": "couronne"})", "couronne.json");
  // Counts are compared with the base picture, since the plain portrait may hold some of these
  // colours itself. The margins keep a few changed edge pixels from passing as a new pose or
  // accessory.
  EXPECT_GT(compter(dort, teal), compter(base, teal) + 200);
  EXPECT_GT(compter(malade, rouge), compter(base, rouge) + 20);
  EXPECT_GT(compter(couronne, lilas), compter(base, lilas) + 20);
}

TEST_F(ApercuNuveloTest, ScenesAndSubScreensChangeOnlyTheirPart) {
  const fs::path sortie = racine / "parts";
  ASSERT_EQ(lancer((racine / "etat.json").string(), (racine / "jeu.json").string(), sortie), 0);
  const Image soins = charger(sortie / "soins.png");
  // A channel may move by 2 without counting as a change, which absorbs rounding when layers are
  // blended.
  auto differe = [](const std::array<int, 4>& a, const std::array<int, 4>& b) {
    for (int i = 0; i < 4; ++i)
      if (std::abs(a[i] - b[i]) > 2) return true;
    return false;
  };
  for (const char* scene : {"scene-courses.png", "scene-bain.png"}) {
    SCOPED_TRACE(scene);
    const Image im = charger(sortie / scene);
    int dedans = 0, dehors = 0;
    for (int y = 0; y < im.h; ++y)
      for (int x = 0; x < im.w; ++x) {
        if (!differe(im.at(x, y), soins.at(x, y))) continue;
        // Takes the pixel's centre into points: column 480 becomes 480.5 / 2 = 240.25, next to the
        // middle of the 480-point panel.
        const double px = (x + 0.5) / 2, py = (y + 0.5) / 2;
        // The circle is centred on the 480 by 312 panel. A corner lies about 286 points from that
        // centre, so the corners are outside and must stay untouched.
        const bool halo = std::hypot(px - 240, py - 156) <= 211;
        const bool portrait = px >= 18 && px <= 102 && py <= 90;
        (halo || portrait ? dedans : dehors)++;
      }
    // Without a minimum of changes inside, a picture without its scene would pass too.
    EXPECT_GT(dedans, 1000);
    EXPECT_EQ(dehors, 0);
  }
  for (const char* sous : {"nourrir.png", "habiller.png"}) {
    SCOPED_TRACE(sous);
    const Image im = charger(sortie / sous);
    // The split is at pixel row 200, 100 points down: above it the picker must match the care
    // picture, and below it must differ.
    int haut = 0, bas = 0;
    for (int y = 0; y < im.h; ++y)
      for (int x = 0; x < im.w; ++x)
        if (differe(im.at(x, y), soins.at(x, y))) (y < 2 * 100 ? haut : bas)++;
    EXPECT_EQ(haut, 0);
    EXPECT_GT(bas, 1000);
  }
}

}  // namespace
}  // namespace brim
