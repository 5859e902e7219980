// The program's own texts show whole in their boxes, at scale 1 and 2, with
// the fonts it ships with: each tab in the states that show them, every text
// checked against the frame the layout gave it. A user's own words (a track,
// a file name) may be cut; the table gives them short values, so whatever
// shows here must be whole.
#include "IslandFixture.h"
#include "TreeProbe.h"

#include "island/views/IdleHome.h"
#include "island/views/IdleHomeState.h"
#include "support/Scratch.h"

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace brim;
using namespace brim::test;
using namespace brim::ui;

namespace {

struct FixedTexts : IslandFixture {
  test::Scratch scratch;

  void SetUp() override {
    // Each case starts in a session that grants everything.
    permissions = FakePermissions{};
    IslandFixture::SetUp();
    IslandInputs in = inputs(*model, screens);
    in.shelf = &model->shelf;
    in.permissions = &permissions;
    in.camera = camera.get();
    view = std::make_unique<IslandView>(in);
    model->island.expanded = true;
  }

  // The desktop's player of audio files, as its entry names it, and the
  // music poll that names it.
  void namePlayer(const std::string& id, const std::string& name, const std::string& command) {
    players->applicationNames = {{id, name}};
    players->applicationCommands = {{id, command}};
    players->audioPlayer = id;
    model->data.start();
    ASSERT_TRUE(queue.runUntil([&] { return model->data.playersName() == name; }));
  }

  // With BRIMLET_TEST_RENDERS set, keeps the picture for a person to look at.
  static void review(const Bitmap& shot, const std::string& name) {
    if (const char* dir = std::getenv("BRIMLET_TEST_RENDERS")) shot.writePng(std::string(dir) + "/" + name + ".png");
  }
};

struct Case {
  const char* name;
  AppView tab;
  std::function<void(FixedTexts&)> arrange;
  std::vector<std::string> shown;  // the fixed texts this state shows
  double hostHeight = FixedTexts::kHostH;
};

// The updater's notice, as the program raises it.
void updaterNotice(FixedTexts& f) {
  f.model->notices.push(VeyNotif(VeyNotif::Source::ai, "Mise à jour (v1.4.0)", "Elle passe par apt."));
}

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"homeWithoutNotices", AppView::home, [](FixedTexts&) {}, {"Dernières notifications", "Aucune notification"}},
      {"homeWithTheUpdaterNotice",
       AppView::home,
       [](FixedTexts& f) {
         f.model->notices.pushNotif("Tâche terminée");
         updaterNotice(f);
       },
       {"Dernières notifications", "Tout effacer", "Mise à jour (v1.4.0)", "Elle passe par apt."}},
      {"homeWithTheAdministratorNotice",
       AppView::home,
       [](FixedTexts& f) {
         f.model->notices.push(VeyNotif(VeyNotif::Source::ai, "Mise à jour (v1.4.0)", "Demande à un administrateur."));
       },
       {"Dernières notifications", "Mise à jour (v1.4.0)", "Demande à un administrateur."}},
      {"bannerOfTheUpdaterNotice", AppView::notification,
       [](FixedTexts& f) {
         f.model->island.expanded = false;
         updaterNotice(f);
       },
       {"Mise à jour (v1.4.0)", "Elle passe par apt."}},
      {"homeWithFriends", AppView::home,
       [](FixedTexts& f) {
         f.model->friendBridge.myName = "Noé";
         f.model->friendBridge.tavoli = FriendBridge::Friend{"Léa", "L1"};
       },
       {"Amis"}},
      {"homeWithAnUpdate", AppView::home,
       [](FixedTexts& f) { f.model->updater.updateAvailable = "1.4.0"; },
       {"Une mise à jour (v1.4.0) est disponible !", "Mettre à jour"}},
      {"homeWhileUpdating", AppView::home,
       [](FixedTexts& f) {
         f.model->updater.updateAvailable = "1.4.0";
         f.model->updater.isUpdating = true;
       },
       {"Une mise à jour (v1.4.0) est disponible !", "Installation..."}},
      {"homeUnderAFileDrag", AppView::home, [](FixedTexts& f) { f.model->island.dropHover = true; }, {"Dépose ton fichier"}},
      // "mpv Media Player" has no room beside the buttons: its command does.
      {"dashboardWithALongPlayerName", AppView::dashboard, [](FixedTexts& f) { f.namePlayer("mpv", "mpv Media Player", "mpv"); },
       {"Presse-papier", "Vide", "Rien de prévu", "Aucune lecture", "mpv"}},
      {"dashboardWithAShortPlayerName", AppView::dashboard,
       [](FixedTexts& f) { f.namePlayer("org.gnome.Rhythmbox3", "Rhythmbox", "rhythmbox"); }, {"Aucune lecture", "Rhythmbox"}},
      {"dashboardWithoutAPlayer", AppView::dashboard, [](FixedTexts&) {}, {"Aucune lecture", "Aucun lecteur"}},
      {"dropWithAnEmptyShelf", AppView::drop, [](FixedTexts& f) { f.model->shelf.clear(); },
       {"Glisse des fichiers ici", "Ils t'attendent jusqu'à ce que tu les re-glisses"}},
      {"dropWithFilesOnTheShelf", AppView::drop,
       [](FixedTexts& f) {
         f.model->shelf.clear();
         f.model->shelf.add({"file://" + f.scratch.write("a.txt", "a"), "file://" + f.scratch.write("b.txt", "b")});
       },
       {"2 FICHIERS", "Vider", "Glisse pour déposer · double-clic pour ouvrir"}},
      {"dropWhileAFileIsDraggedOut", AppView::drop,
       [](FixedTexts& f) {
         const std::string a = "file://" + f.scratch.write("a.txt", "a");
         f.model->shelf.clear();
         f.model->shelf.add({a});
         f.model->shelf.dragging = a;
       },
       {"1 FICHIER", "Lâche-le où tu veux ↗"}},
      {"dropWithAFileReceived", AppView::drop,
       [](FixedTexts& f) { f.model->dropBridge.lastReceivedURL = "file://" + f.scratch.write("reçu.txt", "r"); },
       {"Fichier reçu avec succès", "Fermer", "Ouvrir"}},
      {"shareChoice", AppView::choice, [](FixedTexts&) {}, {"Partager le fichier", "VeyDrop"}},
      {"petTab", AppView::nuvelo, [](FixedTexts&) {}, {}, 560},
      {"castTab", AppView::cast, [](FixedTexts&) {}, {"Diffuser", "Ton écran", "REGARDER", "Entrer le code"}},
      {"castTabInAWaylandSession", AppView::cast,
       [](FixedTexts& f) {
         f.permissions.capture = false;
         f.permissions.captureGrantable = false;
       },
       {"Diffuser", CastBridge::kNoScreenCapture, "REGARDER", "Entrer le code"}},
      {"partyTab", AppView::party, [](FixedTexts&) {}, {"Créer", "Lancer un salon", "REJOINDRE", "Code à 6 chiffres"}},
      {"permissionPage", AppView::onboarding, [](FixedTexts&) {},
       {"Configuration Initiale", "Brimlet a besoin de ces permissions pour fonctionner.", "Commencer", "Passer"}, 560},
  };
  return all;
}

TEST_F(FixedTexts, EveryTextOfEachTabShowsWholeAtBothScales) {
  for (const Case& c : cases()) {
    for (double scale : {1.0, 2.0}) {
      SCOPED_TRACE(std::string(c.name) + " at scale " + std::to_string(int(scale)));
      TearDown();
      SetUp();
      c.arrange(*this);
      model->island.view = c.tab;
      auto h = host({kHostW, c.hostHeight}, scale);
      const Bitmap& shot = settle(*h, 1.5);
      review(shot, std::string("fit-") + c.name + "-x" + std::to_string(int(scale)));
      const std::string texts = "|" + allTexts(h->host().root()) + "|";
      for (const std::string& t : c.shown) EXPECT_NE(texts.find("|" + t + "|"), std::string::npos) << "\"" << t << "\" not shown in " << texts;
      EXPECT_EQ(cutTexts(h->host().root(), h->host().cache()), std::vector<std::string>{});
    }
  }
}

// The mascot's caption, in its 80-point column: every greeting for a user
// without a display name, and a delivered love tap's confirmation. (The
// undelivered one, "💌 Dès que … est en ligne", would need half its size
// whatever the name: it is cut, as its column cuts it.)
TEST_F(FixedTexts, EveryGreetingShowsWholeUnderTheMascot) {
  std::vector<std::pair<std::string, bool>> lines;  // text, as the love text
  for (const std::string& g : IdleHomeState::greetings("")) lines.push_back({g, false});
  lines.push_back({"💕 Envoyé à Léa", true});
  NoticeList notices = noticeList();
  for (const auto& [line, love] : lines) {
    for (double scale : {1.0, 2.0}) {
      SCOPED_TRACE(line + " at scale " + std::to_string(int(scale)));
      IdleHome::Inputs in;
      in.greeting = love ? "Salut !" : line;
      if (love) in.loveText = line;
      TestHost h([&](BuildContext&) { return IdleHome(in, notices, screens).body(); }, {560, 160}, scale);
      h.update();
      ASSERT_EQ(textOf(h.find(love ? "loveText" : "greeting")), line);
      EXPECT_EQ(cutTexts(h.find("mascot"), h.host().cache()), std::vector<std::string>{});
    }
  }
}

}  // namespace
