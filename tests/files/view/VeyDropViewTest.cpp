/*
 * Drives the drop tab and the choice view in a test host, over a shelf and a bridge working on
 * scratch folders, with the web page, the share service and the pasteboard faked. A test changes
 * the shelf, the bridge or the share, has the view rebuilt, and then finds nodes by tag to read
 * their texts and frames. Taps and typed keys go the other way, and their effect is read from the
 * shelf, the page's scripts or the recorded actions. Work left on the manual queue happens only
 * when a test runs or advances it.
 */
#include "files/view/ChoiceView.h"
#include "files/view/VeyDropView.h"

#include "base/ManualQueue.h"
#include "base/UserDefaults.h"
#include "base/WorkQueue.h"
#include "island/TreeProbe.h"
#include "platform/Pasteboard.h"
#include "platform/ShareService.h"
#include "support/Scratch.h"
#include "ui/DrawnTextField.h"
#include "ui/TestHost.h"

#include <gtest/gtest.h>

namespace brim {
namespace {

using namespace ui;
using test::allTexts;
using test::textOf;

struct DropViewFixture : ::testing::Test {
  // The queue and its scope are declared before the shelf and the bridge, so that they are in
  // place when these are built and are removed only after them.
  ManualQueue queue;
  ScopedMainQueue scope{queue};
  test::Scratch scratch;
  UserDefaults store{scratch / "config"};
  FileShelf shelf{store};
  FakeWebViewFactory views;
  DropBridge bridge{views, "https://drop.example.org", DropBridge::Options{.maxBytes = 1 << 20, .downloads = scratch / "dl"}};
  FakeShareService share;
  TextFields fields;
  std::vector<std::string> opened, revealed;

  void SetUp() override { WorkQueue::setInlineForTests(true); }
  void TearDown() override { WorkQueue::setInlineForTests(false); }
  std::string file(const std::string& name) { return "file://" + scratch.write("f/" + name, name); }
  // The view gets the addresses of the share and the fields, and callbacks that capture the
  // fixture, so a host must not outlive the test that made it. The fields belong to the fixture,
  // which keeps them from one rebuild to the next.
  VeyDropInputs inputs() {
    return VeyDropInputs{.size = {480, 210},
                         .shelf = shelf,
                         .bridge = bridge,
                         .accent = Color::white(),
                         .tabBar = {},
                         .share = &share,
                         .actions = {[this](const std::string& u) { opened.push_back(u); },
                                     [this](const std::string& u) { revealed.push_back(u); }, {}},
                         .fields = &fields};
  }
  std::unique_ptr<TestHost> host() {
    auto h = std::make_unique<TestHost>([this](BuildContext&) { return VeyDropView(inputs()).body(); }, Size{480, 210}, 2);
    refresh(*h);
    return h;
  }
  // What the island does on every change of the shelf and the bridge.
  static void refresh(TestHost& h) {
    // The host is not told of changes to the shelf or the bridge here; without invalidate, update
    // could leave the old tree standing.
    h.host().invalidate();
    h.update();
  }
  FakeWebView& page() { return static_cast<FakeWebView&>(bridge.webView()); }
  // The page has been asked for and says it is ready.
  void ready() {
    // The page is started before it reports ready, and the queue is run so that the bridge has
    // taken the message in by the time this returns.
    bridge.start();
    page().post("vey", R"({"type":"ready"})");
    queue.runPending();
  }
};

// The drop page is asked for when the tab first shows, once.
TEST_F(DropViewFixture, ShowingTheTabStartsThePage) {
  // Running the queue first shows that building the bridge leaves no load waiting; the load seen
  // next comes from the view.
  queue.runPending();
  EXPECT_TRUE(page().loads.empty());
  auto h = host();
  EXPECT_EQ(page().loads, std::vector<std::string>{"https://drop.example.org/brimlet-bridge.html"});
  // Closing and showing the tab again must reuse the page: the list still holds one load.
  h.reset();
  auto again = host();
  EXPECT_EQ(page().loads.size(), 1u);
}

TEST_F(DropViewFixture, TheCountsFollowTheShelf) {
  auto h = host();
  EXPECT_EQ(h->find("drop.airdrop.detail"), nullptr);  // empty: only the share's name
  EXPECT_NE(allTexts(h->find("drop.shelf")).find("Glisse des fichiers ici"), std::string::npos);
  struct Case {
    std::vector<std::string> files;
    bool select;
    std::string detail, count;
  };
  const std::vector<Case> cases{
      {{"a"}, false, "1 fichier", "1 FICHIER"},
      {{"a", "b"}, false, "Tout (2)", "2 FICHIERS"},
      {{"a", "b", "c"}, false, "Tout (3)", "3 FICHIERS"},
      {{"a", "b", "c"}, true, "Sélection", "3 FICHIERS"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    shelf.clear();
    std::vector<std::string> urls;
    for (const auto& f : c.files) urls.push_back(file(f));
    shelf.add(urls);
    // Adding one file selects it and adding several does not, so the selection is toggled only
    // where the case wants the opposite. For {"a"} without selection, a is selected and toggling
    // it clears that; for three files with selection, nothing is selected and urls[0] gets picked.
    if (shelf.selected->has_value() != c.select) shelf.toggleSelect(shelf.selected->value_or(urls[0]));
    refresh(*h);
    EXPECT_EQ(textOf(h->find("drop.airdrop.detail")), c.detail);
    EXPECT_EQ(textOf(h->find("drop.count")), c.count);
    EXPECT_EQ(h->count("drop.tile"), int(c.files.size()));
  }
}

TEST_F(DropViewFixture, ALongNameLosesItsMiddleAndTheTileSelectsOnClick) {
  // Two files are added at once so that neither starts out selected and the click alone makes the
  // selection.
  std::string url = file("rapport-annuel-de-la-societe-version-finale.pdf");
  shelf.add({url, file("b")});
  auto h = host();
  Rect tile = h->frame("drop.tile");
  EXPECT_NEAR(tile.width, 52, 0.5);
  h->tap(Point{tile.midX(), tile.minY() + 20});
  // A single click acts once no second click can follow.
  queue.advance(Seconds(ViewHost::kDefaultDoubleClickInterval + 0.05));
  EXPECT_EQ(*shelf.selected, url);
  refresh(*h);
  // Selecting puts the code box on its send side, naming the file.
  EXPECT_EQ(allTexts(h->find("drop.veydrop")).find("Générer") != std::string::npos, true);
  // The separator has an empty title and is listed as a dash, so it counts as an entry: index 1
  // shows the file in its folder, 3 shares it, and 5 takes it off the shelf.
  auto menu = h->contextMenu(Point{tile.midX(), tile.minY() + 20});
  std::vector<std::string> titles;
  for (auto& m : menu) titles.push_back(m.title.empty() ? "—" : m.title);
  EXPECT_EQ(titles,
            (std::vector<std::string>{"Ouvrir", "Afficher dans le dossier", "Copier", "Envoyer par courriel", "—",
                                      "Retirer du presse-papier"}));
  menu[1].action();
  EXPECT_EQ(revealed, (std::vector<std::string>{url}));
  menu[3].action();
  // One inner list for each call to the share, so this checks one call carrying one file.
  EXPECT_EQ(share.shared, (std::vector<std::vector<std::string>>{{url}}));
  EXPECT_EQ(shelf.items->size(), 2u);  // a share takes nothing off the shelf here
}

TEST_F(DropViewFixture, ACodeTypedInTheFieldReachesThePage) {
  // The page must be ready beforehand, so that the completed code goes out as a script at once.
  ready();
  auto h = host();
  h->tap("drop.codeField");
  DrawnTextField* f = fields.focusedStandIn();
  ASSERT_NE(f, nullptr);
  // The view is rebuilt after each key, as in real use, so the next key lands on the tidied text:
  // the hyphen after AB and the space after AB12 vanish at once. Only the final d completes six
  // characters, hence a single script.
  for (const char* key : {"a", "b", "-", "1", "2", " ", "c", "d"}) {
    f->type(key);
    refresh(*h);
  }
  EXPECT_EQ(f->text(), "AB12CD");
  EXPECT_EQ(static_cast<FakeWebView&>(bridge.webView()).scripts(), (std::vector<std::string>{R"(veyBridge.receive("AB12CD"))"}));
}

TEST_F(DropViewFixture, AReceivedFileShowsTheOverlayAndJoinsTheShelf) {
  ready();
  std::filesystem::create_directories(scratch / "dl");
  // The receive is asked for before the page posts a file, so that the file answers a request.
  bridge.receive("AB12CD");
  auto h = host();
  static_cast<FakeWebView&>(bridge.webView()).post("vey", R"({"type":"received","name":"photo.jpg","b64":"eA=="})");
  queue.runPending();
  queue.runPending();
  refresh(*h);
  ASSERT_NE(h->find("drop.received"), nullptr);
  EXPECT_EQ(textOf(h->find("drop.receivedName")), "photo.jpg");
  // The file is on the shelf while the overlay still shows; closing the overlay only brings the
  // shelf back into view.
  EXPECT_EQ(shelf.items->size(), 1u);
  h->tap("drop.close");
  queue.runPending();
  refresh(*h);
  EXPECT_EQ(h->find("drop.received"), nullptr);
  EXPECT_NE(h->find("drop.shelf"), nullptr);
}

TEST_F(DropViewFixture, TheHintKeepsToOneLineInsideTheShelfBoxAndShowsWhole) {
  shelf.add({file("a")});
  auto h = host();
  const Rect box = h->frame("drop.shelf");
  // 194 less 10 points of padding on either side gives the 174 used below.
  EXPECT_NEAR(box.width, 194, 0.5);  // what the row leaves it in 480 points
  auto* hint = const_cast<TextNode*>(test::firstText(h->find("drop.hint")));
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(hint->text(), "Glisse pour déposer · double-clic pour ouvrir");
  // The box's 10 points of padding either side leave the hint 174; at 8.5
  // points the whole line needs a little more, so it shrinks a little to
  // show whole, on one line.
  const Rect at = hint->frame();
  EXPECT_NEAR(at.minX(), box.minX() + 10, 0.01);
  EXPECT_LE(at.width, 174 + 0.01);
  // The lower bound shows that the text shrinks just enough to fill the room, not far below it.
  EXPECT_GT(at.width, 170);
  // The ideal proposal sets no limit, so this is the size of the line before shrinking. Being
  // wider than 174, it proves that the shrinking is really put to the test.
  const Size whole = hint->sizeThatFits(Proposal::ideal(), h->host().cache());
  EXPECT_GT(whole.width, 174);
  EXPECT_LE(at.height, whole.height + 0.01) << "one line";
  EXPECT_GT(at.height, whole.height * 0.9) << "one line";
  EXPECT_EQ(test::cutTexts(h->find("drop.hint"), h->host().cache()), std::vector<std::string>{});
  // Drawn: its letters inside the padding, nothing in the last 10 points of
  // the box nor under the hint's line.
  const Bitmap& bmp = h->render();
  // Samples an area every half point and looks for a pixel bright enough to be a letter; the
  // threshold of 20 on red keeps the box's faint background from counting.
  auto inked = [&](double x0, double x1, double y0, double y1) {
    for (double y = y0; y < y1; y += 0.5)
      for (double x = x0; x < x1; x += 0.5)
        if (bmp.at(Point{x, y}).a > 0 && bmp.at(Point{x, y}).r > 20) return true;
    return false;
  };
  EXPECT_TRUE(inked(at.minX(), at.minX() + 40, at.minY(), at.maxY()));
  EXPECT_TRUE(inked(at.maxX() - 12, at.maxX(), at.minY(), at.maxY())) << "the line's last letters";
  EXPECT_FALSE(inked(at.maxX() + 0.5, box.maxX() - 6, at.minY(), at.maxY()));  // clear of the rounded corner
  EXPECT_FALSE(inked(at.minX(), at.maxX(), at.maxY() + 0.5, box.maxY() - 4));
}

TEST_F(DropViewFixture, ASendWaitingIsWithdrawnWhenTheSelectionMoves) {
  ready();
  std::string a = file("a"), b = file("b");
  // Added one by one, because a file added alone becomes the selected one: b first, then a, which
  // leaves a as the file to send.
  shelf.add({b});
  shelf.add({a});
  auto h = host();
  h->tap("drop.veydrop");
  queue.runPending();
  refresh(*h);
  ASSERT_NE(h->find("drop.code"), nullptr);
  // Taken just before the selection moves, so that the extra load counted below can come only from
  // the withdrawal.
  const auto loads = static_cast<FakeWebView&>(bridge.webView()).loads.size();
  shelf.toggleSelect(b);
  // Rebuilt twice, so that a withdrawal made during the first build shows in the tree of the
  // second.
  refresh(*h);
  refresh(*h);
  EXPECT_EQ(h->find("drop.code"), nullptr);
  EXPECT_EQ(static_cast<FakeWebView&>(bridge.webView()).loads.size(), loads + 1);  // the bridge was reset
}

// The share box, the choice's tile and a file's menu name what the share
// goes through now, and follow it when it changes.
TEST_F(DropViewFixture, TheShareIsNamedAfterWhereItSends) {
  shelf.add({file("a")});
  auto h = host();
  auto choice = std::make_unique<TestHost>(
      [this](BuildContext&) {
        return ChoiceView({.size = {380, 160}, .accent = Color::white(), .droppedURL = {}, .clearDroppedURL = {},
                           .showHome = {}, .showDrop = {}, .share = &share})
            .body();
      },
      Size{380, 160}, 2);
  struct Case {
    const char* name;
    bool available;
    ShareRoute route;
    std::string title, action, symbol;
  };
  const Case cases[] = {
      {"a paired device", true, {ShareRoute::Kind::device, "Pixel de Léa"}, "Pixel de Léa", "Envoyer à Pixel de Léa", "wifi"},
      {"KDE Connect not running yet", true, {ShareRoute::Kind::kdeConnect, {}}, "KDE Connect", "Envoyer avec KDE Connect",
       "wifi"},
      {"a mail", true, {ShareRoute::Kind::mail, {}}, "Courriel", "Envoyer par courriel", "envelope.fill"},
      {"nothing", false, {}, "Partager", "Partager", "wifi"},
  };
  // Both hosts are rebuilt from inside the notification, which is why the loop below never
  // refreshes them itself.
  auto sub = share.observe([&] {
    refresh(*h);
    refresh(*choice);
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before the route, because setRoute is what notifies, and the views read both values as
    // they rebuild.
    share.isAvailable = c.available;
    share.setRoute(c.route);
    EXPECT_EQ(textOf(h->find("drop.airdrop.title")), c.title);
    EXPECT_EQ(allTexts(choice->find("choice.airdrop")), c.title);
    // The word survives in the tags, but must not appear in any text of the two views.
    const std::string all = allTexts(h->find("drop.airdrop")) + allTexts(choice->find("choice.airdrop"));
    EXPECT_EQ(all.find("AirDrop"), std::string::npos);
    EXPECT_EQ(h->accessibilityLabel("drop.airdrop.symbol"), c.symbol);
    Rect tile = h->frame("drop.tile");
    auto menu = h->contextMenu(Point{tile.midX(), tile.minY() + 20});
    // The entry stays in the menu when nothing can take the files and is only disabled, so its
    // index holds for all the cases.
    ASSERT_EQ(menu.size(), 6u);
    EXPECT_EQ(menu[3].title, c.action);
    EXPECT_EQ(menu[3].enabled, c.available);
  }
}

// A device's long name loses its tail on one line, clear of the box's dashed
// edge and of the tile's rounded one.
TEST_F(DropViewFixture, ALongDeviceNameStaysInsideTheShareBoxAndTheTile) {
  shelf.add({file("a")});
  // The route is set before either view is built, so no notification is needed for them to show
  // it.
  share.setRoute({ShareRoute::Kind::device, "Samsung Galaxy S23 Ultra de Léa"});
  auto h = host();
  TestHost choice([this](BuildContext&) {
    return ChoiceView({.size = {380, 160}, .accent = Color::white(), .droppedURL = {}, .clearDroppedURL = {},
                       .showHome = {}, .showDrop = {}, .share = &share})
        .body();
  }, Size{380, 160}, 2);
  choice.update();
  struct Case {
    const char* name;
    Rect outline, text;
    double clearance;
  };
  const Case cases[] = {
      {"share box", h->frame("drop.airdrop"), h->frame("drop.airdrop.title"), 6},
      {"choice tile", choice.frame("choice.airdrop"), choice.frame("choice.tile.name"), 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty or collapsed text would pass the margin checks below without proving anything, so a
    // real width is required first.
    ASSERT_GT(c.text.width, 20);
    EXPECT_GE(c.text.minX(), c.outline.minX() + c.clearance);
    EXPECT_LE(c.text.maxX(), c.outline.maxX() - c.clearance);
    EXPECT_LT(c.text.height, 20) << "one line";
  }
}

// The view is called directly, without a host. Its two URL callbacks read and clear a local value,
// which shows whether the file was taken off.
TEST(ChoiceView, TheShareTileTakesTheFileOffOnlyOnceItWasHandedOver) {
  struct Case {
    std::string name;
    bool available, handsOver, removed;
  };
  const std::vector<Case> cases{
      {"handed over", true, true, true},
      {"refused", true, false, false},
      {"no service", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeShareService share;
    share.isAvailable = c.available;
    share.handsOver = c.handsOver;
    std::optional<std::string> current = std::string("file:///a");
    bool home = false;
    ChoiceView view({.size = {380, 160},
                     .accent = Color::white(),
                     .droppedURL = [&] { return current; },
                     .clearDroppedURL = [&] { current.reset(); },
                     .showHome = [&] { home = true; },
                     .showDrop = {},
                     .share = &share});
    view.shareAirDrop();
    // The view goes back home in all three cases; only the removal of the file depends on the
    // outcome.
    EXPECT_TRUE(home);
    EXPECT_EQ(!current.has_value(), c.removed);
  }
}

TEST(FileShelfClipboard, CopyOffersTheFilesInThreeForms) {
  FakePasteboard board;
  // The URI forms keep %20 as it is, while the plain text holds decoded paths and is offered under
  // two type names. Line ends differ as well: each URI in the list ends with CRLF, whereas the
  // file manager's form starts with a copy line and has no newline at the end.
  FileShelf::copyToPasteboard({"file:///tmp/a%20b.txt", "file:///tmp/c"}, board);
  EXPECT_EQ(board.written, (std::vector<PasteboardItem>{{"text/uri-list", "file:///tmp/a%20b.txt\r\nfile:///tmp/c\r\n"},
                                                         {"x-special/gnome-copied-files", "copy\nfile:///tmp/a%20b.txt\nfile:///tmp/c"},
                                                         {"UTF8_STRING", "/tmp/a b.txt\n/tmp/c"},
                                                         {Pasteboard::kText, "/tmp/a b.txt\n/tmp/c"}}));
  // An empty list must leave the pasteboard alone: the two calls together clear it once.
  FileShelf::copyToPasteboard({}, board);
  EXPECT_EQ(board.clears, 1);
}

}  // namespace
}  // namespace brim
