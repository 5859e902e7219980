// The pet tab on a real X server, against the in-process pet service double
// on 127.0.0.1: the program, held open on the pet tab by the nuvelo demo,
// reads the home, marks the partner's unread word read once, and its tiles
// send their gestures when clicked; the bath's scene covers the panel for
// its length and goes.
#include "ScreenFixture.h"

#include "../../pet/model/NuveloServiceDouble.h"
#include "app/AppRoot.h"
#include "base/ManualQueue.h"
#include "island/views/IslandView.h"
#include "pet/model/NuveloFoyer.h"
#include "support/FakeAppPlatform.h"
#include "ui/TestHost.h"
#include "support/BuildPaths.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>

using namespace brim;
using namespace brim::test;
using Json = nlohmann::json;

namespace {

const std::string kToken = "foyer-de-l-ecran-0123456789";
constexpr const char* kEtat = R"({"stats": {"ventre": 50, "calins": 40, "toilette": 60, "energie": 70},
  "niveau": {"n": 2, "nom": "P2", "xp": 0, "suivant": {"nom": "P3", "xp": 50}}, "xp": 10,
  "mots": [{"id": "m1", "texte": "Coucou", "lu": true}, {"id": "m2", "texte": "Tu dors ?", "lu": false}],
  "potager": [null, null, null, null, null, null]})";
constexpr const char* kJeu = R"({"ingredients": {"carotte": {"nom": "Carotte", "emoji": "🥕"}},
  "niveaux": [{"n": 1, "nom": "Graine"}, {"n": 5, "nom": "Arbre"}]})";

// Where a tagged piece of the pet panel stands on the screen: the same
// island view laid out over doubles with the pet's state, open on the pet
// tab as the demo holds it, hanging from the top centre.
Point onScreen(const std::string& tag) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  struct Platform : FakeAppPlatform {} fakes;
  EndsRequests ends{fakes.http};
  FakeScreens screens;
  screens.list.push_back({{0, 0, 1728, 1117}, 0, std::nullopt, std::nullopt, 1, "screen", std::nullopt});
  auto root = AppRoot::create(fakes.platform());
  // Not linked, so that it reaches no service: the panel shows the state as set.
  root->pet().etat = NuveloEtat::decode(Json::parse(kEtat)).value();
  root->island.view = AppView::nuvelo;
  root->island.expanded = true;
  IslandView view(IslandInputs{root->island, root->notices, root->data, root->sysObs, root->castBridge, root->dropBridge,
                               root->updater, root->friendBridge, root->icons, screens,
                               [&]() -> PartyBridge& { return root->partyBridge(); },
                               [&] { return root->partyBridgeIfCreated(); }, &root->clipboard, nullptr, &root->pet()});
  ui::TestHost host([&](ui::BuildContext& c) { return view.body(c); }, {1728, 400});
  for (int i = 0; i < 120; ++i) {
    queue.advance(Seconds(1.0 / 60));
    host.update();
  }
  Rect r = host.frame(tag);
  EXPECT_GT(r.width, 0) << tag;
  return {r.x + r.width / 2, r.y + r.height / 2};
}

// Waits while this process's main loop turns: the service double answers
// only then (and a tile stays off while a gesture waits for its answer).
void patienter(double seconds) { eventually([] { return false; }, seconds); }

void cliquer(Point p) {
  ScreenFixture::pointer(int(p.x), int(p.y));
  patienter(0.2);
  run({"xdotool", "click", "1"});
}

int compte(const NuveloServiceDouble& s, const std::string& type) {
  int n = 0;
  for (const Json& a : s.actions()) n += a.value("type", "") == type;
  return n;
}

// How far two screenshots differ over a square around a point: the mean
// difference of a channel, 0…255.
double ecart(const Shot& a, const Shot& b, Point c, int demi) {
  long d = 0, n = 0;
  for (int y = int(c.y) - demi; y <= int(c.y) + demi; y += 2)
    for (int x = int(c.x) - demi; x <= int(c.x) + demi; x += 2) {
      Rgb p = a.at(x, y), q = b.at(x, y);
      d += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
      n += 3;
    }
  return double(d) / double(n);
}

int clics(const std::vector<Trace>& lines) {
  return int(std::count_if(lines.begin(), lines.end(), [](const Trace& t) { return t.what == "clic"; }));
}
// What a "vue TAG OPACITY BEGUN" line says: the opacity a frame drew the
// view at and when that frame began; none for another line.
struct Image {
  double opacite, debut;
};
std::optional<Image> image(const Trace& t, const std::string& tag) {
  const std::string head = "vue " + tag + " ";
  if (t.what.rfind(head, 0) != 0) return std::nullopt;
  std::istringstream words(t.what.substr(head.size()));
  Image i{};
  words >> i.opacite >> i.debut;
  return i;
}

// When the frame a "image BEGUN" line reports began; none for another line.
std::optional<double> frameBegun(const Trace& t) {
  const std::string head = "image ";
  if (t.what.rfind(head, 0) != 0) return std::nullopt;
  return std::stod(t.what.substr(head.size()));
}

// The service double with one home, the settings that link the program to
// it, and the program held open on the pet tab.
struct PetTab {
  NuveloServiceDouble service;
  std::unique_ptr<Program> brimlet;
  explicit PetTab(ScreenFixture& f) {
    service.setJeu(kJeu);
    service.ajouterFoyer(kToken, Json::parse(kEtat));
    f.writeSettings({{"VeyTavoli", {{"name", "Léa"}, {"code", "123456"}}}, {"VeyTavoliFoyer", kToken}});
    brimlet = std::make_unique<Program>(
        brim::paths::kBrimlet, f.env({{"BRIMLET_DEMO", "nuvelo"}, {"VEY_NUVELO_API", service.base()}, {"BRIMLET_TRACE", "nuvelo.scene"}}));
  }
};

}  // namespace

using PetPanelScreen = ScreenFixture;

TEST_F(PetPanelScreen, ReadsMarksTheUnreadWordOnceHugsAndBathes) {
  const Point calin = onScreen("nuvelo.tuile.Câlin");
  const Point bain = onScreen("nuvelo.tuile.Bain");
  const Point courses = onScreen("nuvelo.tuile.Faire les courses");
  PetTab tab(*this);
  NuveloServiceDouble& service = tab.service;

  // A read, then one read-mark for the unread word.
  ASSERT_TRUE(eventually([&] { return service.requetes("/api/foyer") >= 1; })) << "the program never read the home";
  ASSERT_TRUE(eventually([&] { return compte(service, "lu") >= 1; })) << "the unread word was never marked";
  // The panel shows: the hug tile stands where the layout puts it, in the
  // tiles' own colour, not the island's black.
  ASSERT_TRUE(eventually([&] { return !Shot().at(int(calin.x), int(calin.y)).black(); })) << "no panel on screen";
  patienter(1);  // the read-mark answered
  // The test bus's keyring may ask for a new keyring's password when the
  // program moves the token into it; its dialog, at the top left, goes when
  // the program stops waiting for the keyring. Nothing may cover the tiles.
  EXPECT_TRUE(eventually([] { return Shot().at(20, 20) == kDesktop && Shot().at(20, 180) == kDesktop; }))
      << "a window stays over the panel";
  Shot().save("panneau.png");

  cliquer(calin);
  EXPECT_TRUE(eventually([&] { return compte(service, "calin") == 1; })) << "the hug tile sent nothing";

  // The bath: the scene's dark halo falls over the tiles (the teal shopping
  // tile, away from the bath tile's press and burst, shows it best), then goes.
  const Point sonde{courses.x - 40, courses.y};
  // The pointer away from the tiles, so that no hover lights one up.
  const Point ailleurs{864, 900};
  pointer(int(ailleurs.x), int(ailleurs.y));
  patienter(1.5);  // the hug answered, its burst over
  Shot avant;
  const int clicsAvant = clics(traces(*tab.brimlet));
  cliquer(bain);
  pointer(int(ailleurs.x), int(ailleurs.y));
  ASSERT_TRUE(eventually([&] { return ecart(Shot(), avant, sonde, 10) > 6; })) << "no bath scene";
  Shot().save("bain.png");
  EXPECT_TRUE(eventually([&] { return compte(service, "bain") == 1; }));
  ASSERT_TRUE(eventually([&] { return ecart(Shot(), avant, sonde, 10) < 1; })) << "the scene stayed";
  Shot().save("apres-bain.png");

  // Timed on the program's own clock, so that the screenshots' pace under
  // load does not count, by when each frame began (its content is decided
  // then; the sanitized build's drawing time is the build's, not the
  // program's): from the click as the program read it to the first frame
  // that draws the overlay (fading in); the last frame that still draws it
  // and the first that no longer does.
  std::optional<double> clic, premier, second, montre, dessine, dernier, parti;
  ASSERT_TRUE(eventually([&] {
    clic = premier = second = montre = dessine = dernier = parti = std::nullopt;
    int vus = 0;
    for (const Trace& t : traces(*tab.brimlet)) {
      if (t.what == "clic" && vus++ == clicsAvant) clic = t.t;
      if (!clic || parti) continue;
      if (auto b = frameBegun(t); b && *b >= *clic) {
        if (premier && !second) second = b;
        if (!premier) premier = b;
      }
      const auto i = image(t, "nuvelo.scene");
      if (!i) continue;
      if (!montre && i->opacite > 0) montre = i->debut, dessine = t.t;
      if (montre && i->opacite > 0) dernier = i->debut;
      if (montre && i->opacite == 0) parti = i->debut;
    }
    return parti.has_value();
  })) << "the program traced no click, or no overlay coming and going, after the click";
  const double vu = *montre - *clic, fin = *dernier - *clic, fini = *parti - *clic;
  std::cerr << "bath overlay in the frame begun " << vu << " s after the click (drawn after " << *dessine - *clic
            << " s), last drawn in the frame begun " << fin << " s after it, gone from the one begun " << fini << " s after it\n";
  // Within 0.5 s, or, where a loaded machine keeps the sanitized build from
  // drawing for longer, in the first frames begun after the click: the
  // first draws the fade's start (nothing yet), the second shows it.
  ASSERT_TRUE(premier && second);
  EXPECT_TRUE(vu < 0.5 || *montre <= *second)
      << "the overlay came " << vu << " s after the click, and " << *montre - *premier << " s after the first frame begun after it";
  // One frame's drawing time (the overlay's first, as this run drew it).
  const double frame = *dessine - *montre;
  // The scene lasts 6.8 s from the click and then fades out in 0.3 s: not
  // gone before its time, and drawn no longer than the fade and the same
  // 0.5 s and one frame for the program to follow.
  EXPECT_GE(fini, 6.8);
  EXPECT_LT(fin, 6.8 + 0.3 + 0.5 + frame);
  // Still one read-mark: no other word came.
  EXPECT_EQ(compte(service, "lu"), 1);
}

namespace {
struct PetPanelBare : ScreenFixture {
  PetPanelBare() { startsCompositor = false; }
};
}  // namespace

// Without a compositor the window is cut to the island: the panel shows,
// the desktop right beside and below it.
TEST_F(PetPanelBare, ThePanelShowsCutToTheIsland) {
  ASSERT_FALSE(gdk_screen_is_composited(gdk_screen_get_default()));
  const Point calin = onScreen("nuvelo.tuile.Câlin");
  PetTab tab(*this);
  ASSERT_TRUE(eventually([&] { return !Shot().at(int(calin.x), int(calin.y)).black(); })) << "no panel on screen";
  EXPECT_TRUE(eventually([] { return Shot().at(20, 20) == kDesktop && Shot().at(20, 180) == kDesktop; }));
  // The island is 480 wide, centred, 352 tall; the window's shape follows
  // what it draws.
  EXPECT_TRUE(eventually([] {
    Shot shot;
    return shot.at(864 - 240 + 30, 300) != kDesktop && shot.at(864 - 240 - 6, 100) == kDesktop &&
           shot.at(864 + 240 + 6, 100) == kDesktop && shot.at(864, 352 + 6) == kDesktop;
  })) << "the window is not cut to the island";
  Shot shot;
  shot.save("panneau-sans-compositeur.png");
}
