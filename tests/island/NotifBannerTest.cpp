/*
 * Drives the collapsed island's notice banner by pushing notices into the model, then checks the
 * laid-out frames, the drawn pixels and the flags that result. Most tests build the whole island
 * with host(), push a notice and call settle(), which lets the given time pass before frames are
 * read or pixels sampled; the icon tests render NoticeIcon alone in a small host. Clock, notices
 * and icons belong to the shared fixture, so loops that reuse a host clear the notices or wait out
 * the previous banner between cases. Expected positions are built from a 32-point notch band, a
 * 58-point row and a 380-point width.
 */
#include "IslandFixture.h"

#include "island/views/NoticeIcon.h"
#include "TreeProbe.h"

#include "island/kit/IslandShape.h"

using namespace brim;
using namespace brim::test;
using namespace brim::ui;

namespace {

// Packed as alpha, red, green, blue from the high byte down, the order in which the sender test
// below unpacks its expected colours.
constexpr std::uint32_t kRedIcon = 0xffff0000;

using NotifBanner = IslandFixture;

// The opaque grey of white level 0.18 of the icon tiles.
bool tileGrey(Rgba8 p) { return p.a == 255 && p.chroma() == 0 && std::abs(int(p.r) - 46) <= 2; }

// Rebuilds the expected outline from IslandShape with radius 22 and compares it with the rendering
// on a grid of points, so a wrong size, offset or corner shows up as a pixel on the wrong side.
TEST_F(NotifBanner, CollapsedBannerIsTheOutlineOf380ByNotchPlus58) {
  auto h = host({kHostW, kHostH}, 2);
  model->notices.push(notice(VeyNotif::Source::ai, "Claude a terminé ✅", ""));
  ASSERT_TRUE(*model->island.showNotifBanner);
  const Bitmap& b = settle(*h);
  const double w = 380, ht = 32 + 58, x0 = islandX(w);
  EXPECT_EQ(h->frame("banner").size(), (Size{w, ht}));
  const Path outline = IslandShape{22}.path({x0, 0, w, ht});
  // Well inside the outline: opaque; well outside: clear. Points within 1.5
  // points of the edge are antialiased and skipped.
  int inside = 0, outside = 0;
  for (double y = 1; y < kHostH; y += 3)
    for (double x = 1; x < kHostW; x += 3) {
      bool in = outline.contains({x, y});
      bool sure = true;
      // A point counts only if its six neighbours fall on the same side of the outline as it does;
      // one disagreement marks it as too near the edge to judge.
      for (Point d : {Point{1.5, 0}, Point{-1.5, 0}, Point{0, 1.5}, Point{0, -1.5}, Point{1.1, 1.1}, Point{-1.1, 1.1}})
        sure = sure && outline.contains({x + d.x, y + d.y}) == in;
      if (!sure) continue;
      Rgba8 p = b.at({x, y});
      if (in) {
        ++inside;
        ASSERT_GT(p.a, 250) << x << "," << y;
      } else {
        ++outside;
        ASSERT_TRUE(clear(p)) << x << "," << y;
      }
    }
  // Guards against a loop that skipped nearly everything: 380 × 90 points sampled every 3 points
  // gives about 3800 inside samples, so 3000 leaves room for the skipped edge.
  EXPECT_GT(inside, 3000);
  EXPECT_GT(outside, 15000);
  // Black in the notch band, in the trailing padding and in the bottom corners' curve.
  for (Point p : {Point{x0 + 3, 3}, Point{x0 + w - 3, 3}, Point{x0 + w - 8, 60}, Point{x0 + 18, ht - 4}})
    EXPECT_TRUE(black(b.at(p))) << p.x << "," << p.y;
  // The square corner of the rounded bottom is outside.
  EXPECT_TRUE(clear(b.at({x0 + 1, ht - 1})));
  EXPECT_TRUE(clear(b.at({x0 + w - 1, ht - 1})));
}

// Notices with the same source and title merge into one entry even though their bodies differ. The
// pill counts the repeats beyond the first, so 12 pushes read "+11", and the body is that of the
// last push, "message 11".
TEST_F(NotifBanner, RepeatPillCountsTheMergedNotices) {
  auto h = host();
  struct Case {
    int pushes;
    std::optional<std::string> pill;
  };
  const Case cases[] = {{1, std::nullopt}, {2, "+1"}, {3, "+2"}, {12, "+11"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pushes);
    // The host and model outlive each case, so without this the next pushes would merge into the
    // previous case's entry and raise its count.
    model->notices.clearNotifications();
    for (int i = 0; i < c.pushes; ++i) {
      model->notices.push(notice(VeyNotif::Source::messages, "Léa", "message " + std::to_string(i)));
      advance(1);
    }
    ASSERT_EQ(model->notices.notifications->size(), 1u);
    ASSERT_TRUE(*model->island.showNotifBanner);
    settle(*h, 1.5);
    EXPECT_EQ(textOf(h->find("banner.pill")), c.pill);
    EXPECT_EQ(textOf(h->find("banner.title")), "Léa");
    EXPECT_EQ(textOf(h->find("banner.source")), "Messages");
    EXPECT_EQ(textOf(h->find("banner.body")), "message " + std::to_string(c.pushes - 1));
  }
}

TEST_F(NotifBanner, PillIsAccentCapsuleWithBlackDigits) {
  // The green of 0.5 becomes 127.5 of 255, which is why 128 is expected below. Two pushes are
  // needed, since a single notice has no pill.
  model->data.accent = SrgbColor{1.0, 0.5, 0.0, 1.0};
  auto h = host({kHostW, kHostH}, 2);
  model->notices.push(notice(VeyNotif::Source::mail, "Facture", "x"));
  advance(1);
  model->notices.push(notice(VeyNotif::Source::mail, "Facture", "y"));
  const Bitmap& b = settle(*h);
  Rect pill = h->frame("banner.pill");
  ASSERT_GT(pill.width, 10);
  // The capsule's middle-left (padding) is the accent colour.
  Rgba8 p = b.at({pill.x + 2.5, pill.y + pill.height / 2});
  EXPECT_NEAR(p.r, 255, 3);
  EXPECT_NEAR(p.g, 128, 4);
  EXPECT_NEAR(p.b, 0, 3);
  // Some dark digit pixels inside.
  int dark = 0;
  // Half-point steps visit each pixel at scale 2. The accent has full red, so a red value under 80
  // can only come from the digits; the inset keeps the capsule's ends out of the scan.
  for (double x = pill.x + 4; x < pill.x + pill.width - 4; x += 0.5)
    for (double y = pill.y + 1; y < pill.y + pill.height - 1; y += 0.5) dark += b.at({x, y}).r < 80;
  EXPECT_GT(dark, 10);
}

TEST_F(NotifBanner, EmptyBodyLeavesTheTitleLineAloneInA58PointRow) {
  auto h = host();
  model->notices.push(notice(VeyNotif::Source::ai, "Codex a terminé ✅", ""));
  settle(*h, 1);
  EXPECT_EQ(h->find("banner.body"), nullptr);
  Rect row = h->frame("banner.row");
  EXPECT_EQ(row.height, 58);
  EXPECT_EQ(row.y, 32);
  EXPECT_EQ(row.width, 380);
  // The title line sits centred in the row (above the 4-point bottom padding).
  Rect title = h->frame("banner.title");
  // The row starts at 32 and has 58 − 4 = 54 points above its bottom padding, so the middle of the
  // line is expected 27 points down, at 59.
  EXPECT_NEAR(title.y + title.height / 2, 32 + 27, 1.5);
}

// The title must be the part that gives way: the source keeps a readable width, at least 8 points
// of gap and the row's 18-point trailing padding.
TEST_F(NotifBanner, LongTitleStaysOnOneLineWithTheSourceVisible) {
  auto h = host();
  model->notices.push(notice(VeyNotif::Source::messages, std::string(200, 'W'), "b"));
  settle(*h, 1);
  Rect title = h->frame("banner.title"), source = h->frame("banner.source");
  EXPECT_LE(title.height, 20);
  EXPECT_GE(source.x - (title.x + title.width), 8 - 1e-6);
  EXPECT_LE(source.x + source.width, islandX(380) + 380 - 18 + 1e-6);
  EXPECT_GT(source.width, 20);
}

// Each case names the one icon kind that must be drawn; the loop also checks that the other three
// are absent. Messages finds an application icon in the fixture's set, while mail has none there
// and falls back to the mascot.
TEST_F(NotifBanner, IconRulesInTheirOrder) {
  icons->icons["org.gnome.Chatty"] = solidIcon(kRedIcon);
  struct Case {
    const char* name;
    VeyNotif n;
    bool parlorinInstalled;
    const char* tag;
  };
  const Case cases[] = {
      {"messages with its application", VeyNotif(VeyNotif::Source::messages, "t", "b"), false, "icon.app"},
      {"mail without an application", VeyNotif(VeyNotif::Source::mail, "t", "b"), false, "icon.mascot"},
      {"sibling app not installed", VeyNotif(VeyNotif::Source::parlorin, "t", "b"), false, "icon.lock"},
      {"sibling poke not installed", VeyNotif(VeyNotif::Source::parlorinPoke, "t", "b"), false, "icon.lock"},
      {"sibling app installed", VeyNotif(VeyNotif::Source::parlorin, "t", "b"), true, "icon.app"},
      {"program's own", VeyNotif(VeyNotif::Source::ai, "t", "b"), false, "icon.mascot"},
      {"disk", VeyNotif(VeyNotif::Source::disk, "Clé", "b", std::nullopt, 1, DiskKind::usbStick), false, "icon.disk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The icon set is shared by all cases, so the sibling's entry is removed again for those that
    // follow the installed one. The set is changed before configure() hands it to the model's
    // icons.
    if (c.parlorinInstalled)
      icons->icons["fr.dravo.Parlorin"] = solidIcon(0xff0000ff);
    else
      icons->icons.erase("fr.dravo.Parlorin");
    model->icons.configure(icons, AppIdentifiers());
    // The build callback captures this copy by reference, so it must be declared before the host
    // and outlive it.
    const VeyNotif n = c.n;
    TestHost h([&](BuildContext&) { return NoticeIcon(n, 34, model->icons, screens, view->accent()).body(); }, {34, 34}, 2);
    const Bitmap& b = h.render();
    for (const char* t : {"icon.app", "icon.mascot", "icon.lock", "icon.disk"})
      EXPECT_EQ(h.count(t), std::string(t) == c.tag ? 1 : 0) << t;
    Rgba8 centre = b.at({17, 17}), corner = b.at({3, 3});
    if (std::string(c.tag) == "icon.app") {
      EXPECT_EQ(corner.a, 255);
      // The two application icons are solid red and solid blue, so the centre pixel tells which
      // application was resolved and not merely that some icon was drawn.
      const bool red = n.source == VeyNotif::Source::messages;
      EXPECT_GT(red ? centre.r : centre.b, 250);
      EXPECT_LT(red ? centre.b : centre.r, 5);
    } else if (std::string(c.tag) == "icon.lock" || std::string(c.tag) == "icon.disk") {
      // The grey tile of white level 0.18 behind the symbol.
      EXPECT_TRUE(tileGrey(b.at({4, 17})));
      EXPECT_TRUE(clear(b.at({0.3, 0.3})));  // rounded corner
    } else {
      EXPECT_NE(tileGrey(b.at({4, 17})), true);  // no tile behind the mascot
    }
  }
}

// A notice from an application the desktop knows shows that application's
// own name and icon; its kind's name and icon only stand in for what the
// application lacks.
TEST_F(NotifBanner, TheSendingApplicationsOwnNameAndIcon) {
  constexpr std::uint32_t kGreenIcon = 0xff00ff00;
  icons->icons["org.gnome.Chatty"] = solidIcon(kRedIcon);        // a messaging app of the table
  icons->icons["org.telegram.desktop"] = solidIcon(kGreenIcon);  // the sender
  model->icons.configure(icons, AppIdentifiers());
  auto h = host({kHostW, kHostH}, 2);
  struct Case {
    const char* name;
    VeyNotif::Source source;
    std::optional<DesktopApp> app;
    const char* shown;
    const char* iconTag;
    std::optional<std::uint32_t> iconColor;  // none: the mascot
  };
  // In the first case both applications have icons, so green proves that the sender wins over the
  // red one its kind would give. In the second the name is the sender's although the icon falls
  // back to the mascot: the two are resolved separately.
  const Case cases[] = {
      {"messaging app with its icon", VeyNotif::Source::messages, DesktopApp{"org.telegram.desktop", "Telegram"},
       "Telegram", "icon.app", kGreenIcon},
      {"mail app whose icon is missing", VeyNotif::Source::mail, DesktopApp{"thunderbird", "Thunderbird"},
       "Thunderbird", "icon.mascot", std::nullopt},
      {"messaging app without an entry", VeyNotif::Source::messages, std::nullopt, "Messages", "icon.app", kRedIcon},
      {"mail app without an entry", VeyNotif::Source::mail, std::nullopt, "Mail", "icon.mascot", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model->notices.clearNotifications();
    VeyNotif n = notice(c.source, std::string("De ") + c.name, "texte");
    n.app = c.app;
    model->notices.push(n);
    const Bitmap& b = settle(*h, 1.5);
    EXPECT_EQ(textOf(h->find("banner.source")), c.shown);
    EXPECT_EQ(h->count(c.iconTag), 1);
    // The 34-point icon at the row's leading edge.
    Rect row = h->frame("banner.row");
    // 14 points of leading padding plus half of the 34-point icon; the 2 points up are half of the
    // row's 4-point bottom padding.
    Rgba8 centre = b.at({row.x + 14 + 17, row.y + row.height / 2 - 2});
    if (c.iconColor) {
      EXPECT_EQ(centre, (Rgba8{std::uint8_t((*c.iconColor >> 16) & 0xff), std::uint8_t((*c.iconColor >> 8) & 0xff),
                               std::uint8_t(*c.iconColor & 0xff), 255}));
    } else {
      EXPECT_NE(centre, (Rgba8{255, 0, 0, 255}));
      EXPECT_NE(centre, (Rgba8{0, 255, 0, 255}));
    }
  }
}

TEST_F(NotifBanner, GoneDiskIsDimmedWithAnEjectBadgeOverTheCorner) {
  for (bool gone : {false, true}) {
    SCOPED_TRACE(gone);
    const VeyNotif n(VeyNotif::Source::disk, "Clé", "b", std::nullopt, 1, DiskKind::hdd, std::nullopt, gone);
    // The icon in the middle of a larger host, so the badge can stick out.
    TestHost h([&](BuildContext&) { return NoticeIcon(n, 34, model->icons, screens, view->accent()).body().frame(60, 60, Alignment::topLeading()); }, {60, 60}, 2);
    const Bitmap& b = h.render();
    EXPECT_EQ(h.count("icon.eject"), gone ? 1 : 0);
    EXPECT_EQ(h.accessibilityLabel("icon.disk"), "externaldrive.fill");
    // The brightest symbol pixel: opaque white, or white at 0.55 over grey.
    int brightest = 0;
    // The scan stops at x = 22 to miss the white badge: it is 15.64 wide, so it starts at 18.36
    // and is drawn 4.08 further, at about 22.4.
    for (double y = 6; y < 28; y += 0.5)
      for (double x = 6; x < 22; x += 0.5) brightest = std::max<int>(brightest, b.at({x, y}).r);
    if (gone)
      EXPECT_NEAR(brightest, int(255 * (0.55 + 0.45 * 0.18)), 6);
    else
      EXPECT_GT(brightest, 250);
    if (gone) {
      Rect badge = h.frame("icon.eject");
      EXPECT_NEAR(badge.width, 34 * 0.46, 0.01);
      // Laid out in the tile's bottom trailing corner, drawn 0.12 × size
      // further: its white circle covers a point outside the tile.
      EXPECT_NEAR(badge.x + badge.width, 34, 0.01);
      EXPECT_NEAR(badge.y + badge.height, 34, 0.01);
      Rgba8 out = b.at({34.8, 34.8});
      EXPECT_GT(out.r, 250);
      EXPECT_EQ(out.a, 255);
    } else {
      EXPECT_TRUE(clear(b.at({34.8, 34.8})));
    }
  }
}

TEST_F(NotifBanner, TapOnTheRowOpensTheNotice) {
  auto h = host();
  model->notices.push(VeyNotif(VeyNotif::Source::ai, "Lien", "b", std::nullopt, 1, std::nullopt, std::string("https://example.org/x")));
  settle(*h, 1);
  // One tap must both hand the notice's link to the workspace and lower the banner flag, with no
  // time passing in between.
  h->tap("banner.row");
  EXPECT_EQ(workspace.openedURLs, std::vector<std::string>{"https://example.org/x"});
  EXPECT_FALSE(*model->island.showNotifBanner);
}

TEST_F(NotifBanner, OverlayRowJoinsUnderTheNoticeAndGrowsTheIsland) {
  auto h = host();
  model->notices.push(notice(VeyNotif::Source::ai, "Salut", "b"));
  settle(*h, 1);
  EXPECT_EQ(h->count("hud"), 0);
  // The volume overlay raised during a banner becomes a third band of 28 points below the row, so
  // the height goes from 90 to 118.
  model->sysObs.showVolumeHUD = true;
  settle(*h, 1);
  EXPECT_EQ(h->frame("banner").height, 32 + 58 + 28);
  Rect hud = h->frame("banner.hud");
  EXPECT_EQ(hud.y, 32 + 58);
  EXPECT_EQ(hud.height, 28);
  EXPECT_EQ(hud.width, 380);
}

TEST_F(NotifBanner, EmptyListLeavesOnlyTheNotchBand) {
  auto h = host();
  // Sets the view and flag by hand, without a push, to reach a shown banner that has no notice to
  // draw. The container must still be built, but without a row.
  model->island.view = AppView::notification;
  model->island.showNotifBanner = true;
  h->update();
  EXPECT_EQ(h->count("banner"), 1);
  EXPECT_EQ(h->count("banner.row"), 0);
}

TEST_F(NotifBanner, ExpandedContentWinsOverTheBanner) {
  auto h = host();
  model->notices.push(notice(VeyNotif::Source::ai, "Salut", "b"));
  // The banner is still due when the island expands, so its absence comes from the expanded state
  // and not from its time running out.
  model->island.expanded = true;
  h->update();
  EXPECT_EQ(h->count("banner"), 0);
}

}  // namespace

namespace {

TEST_F(NotifBanner, ShownForFourAndAHalfSecondsForTheProgramAndSixForOthers) {
  auto h = host();
  struct Case {
    VeyNotif::Source source;
    double shown;
  };
  // Each time limit is checked from both sides: for 4.5 seconds the row is present at 4.45 and the
  // flag is down at 4.55.
  for (Case c : {Case{VeyNotif::Source::ai, 4.5}, Case{VeyNotif::Source::mail, 6.0}, Case{VeyNotif::Source::messages, 6.0}}) {
    SCOPED_TRACE(VeyNotif::sourceName(c.source));
    settle(*h, 2);  // the previous banner gone
    model->notices.push(notice(c.source, "Titre", "corps"));
    settle(*h, c.shown - 0.05);
    EXPECT_EQ(h->count("banner.row"), 1);
    EXPECT_EQ(h->frame("island").height, 32 + 58);
    settle(*h, 0.1);
    // Lowered: the banner leaves while the island shrinks back; nothing
    // else is live, so it fades out.
    EXPECT_FALSE(view->bannerShown());
    settle(*h, 1.5);
    EXPECT_EQ(h->count("banner"), 0);
    EXPECT_FALSE(view->live());
    EXPECT_EQ(h->frame("island").size(), (Size{180, 32}));
  }
}

}  // namespace

namespace {

// White text pixels (the title is white on the black island) inside a rect.
int whitePixels(const Bitmap& b, Rect r) {
  int n = 0;
  for (double y = r.y; y < r.maxY(); y += 0.5)
    for (double x = r.x; x < r.maxX(); x += 0.5) n += b.at({x, y}).r > 200;
  return n;
}


// A title too long for the row must be cut only when the spacer is down to its minimum, leaving 6
// + 8 + 6 = 20 points before the source.
TEST_F(NotifBanner, TitleTakesTheFreeWidthBeforeTheSpacer) {
  auto h = host();
  model->notices.push(notice(VeyNotif::Source::mail, "Nouveau courrier de Jean-Baptiste au sujet du budget de l'année", "b"));
  settle(*h, 1);
  Rect title = h->frame("banner.title"), source = h->frame("banner.source");
  // Only the spacer's minimum (with the row's spacing of 6 either side) is
  // left between the cut title and the source.
  EXPECT_NEAR(source.x - title.maxX(), 6 + 8 + 6, 0.5);
  EXPECT_GT(title.width, 220);
  // A short title leaves the free width to the spacer.
  model->notices.push(notice(VeyNotif::Source::messages, "Léa", "b"));
  settle(*h, 1);
  title = h->frame("banner.title"), source = h->frame("banner.source");
  EXPECT_LT(title.width, 40);
  EXPECT_NEAR(source.maxX(), islandX(380) + 380 - 18, 0.5);
}

TEST_F(NotifBanner, TitlePillAndSourceSitOnOneBaseline) {
  auto h = host();
  VeyNotif n = notice(VeyNotif::Source::mail, "Réunion", "b");
  model->notices.push(n);
  model->notices.push(notice(VeyNotif::Source::mail, "Réunion", "b"));
  settle(*h, 1);
  ASSERT_EQ(h->count("banner.pill"), 1);
  RenderCache& cache = h->host().cache();
  const double title = h->find("banner.title")->firstBaseline(cache).value_or(-1);
  // A missing baseline reads as −1. Requiring a positive title baseline first keeps two missing
  // values from passing as equal.
  ASSERT_GT(title, 0);
  EXPECT_NEAR(h->find("banner.pill")->firstBaseline(cache).value_or(-1), title, 0.01);
  EXPECT_NEAR(h->find("banner.source")->firstBaseline(cache).value_or(-1), title, 0.01);
}

TEST_F(NotifBanner, BodyWithLineBreaksAndTabsStaysOneLine) {
  auto h = host();
  model->notices.push(notice(VeyNotif::Source::mail, "Courrier", "Ligne"));
  settle(*h, 1);
  // The height of a plain one-word body serves as the reference, so the check on the multi-line
  // text does not depend on the font's metrics.
  const double oneLine = h->frame("banner.body").height;
  model->notices.push(notice(VeyNotif::Source::ai, "Courrier", "Bonjour,\n\nVoici le compte rendu\tde la réunion d'hier, avec toutes les pièces jointes.\n-- \nJean"));
  settle(*h, 1);
  Rect body = h->frame("banner.body"), row = h->frame("banner.row");
  EXPECT_NEAR(body.height, oneLine, 0.01);
  EXPECT_LE(body.maxX(), row.maxX() - 18 + 0.01);
  EXPECT_EQ(row.height, 58);
  EXPECT_LE(body.maxY(), row.maxY() - 4 + 0.01);
}

// Steps the clock to either side of each limit: 0.05 s is before the 0.07 s entry delay, then on
// leaving 0.08 s is before and 0.18 s after the 0.16 s exit. The title already has a frame while
// it is still invisible, which is why pixels are counted.
TEST_F(NotifBanner, ComesInAMomentAfterTheIslandGrowsAndLeavesQuickly) {
  auto h = host({kHostW, kHostH}, 2);
  model->notices.push(notice(VeyNotif::Source::mail, "Nouveau courrier", "b"));
  h->update();
  advance(0.05);
  h->update();
  Rect title = h->frame("banner.title");
  EXPECT_EQ(whitePixels(h->render(), title), 0);  // still waiting its 0.07 s
  const Bitmap& shown = settle(*h, 0.6);
  EXPECT_GT(whitePixels(shown, h->frame("banner.title")), 20);

  model->island.showNotifBanner = false;
  h->update();
  advance(0.08);
  h->update();
  EXPECT_EQ(h->count("banner"), 1);  // leaving
  advance(0.1);
  h->update();
  h->update();
  EXPECT_EQ(h->count("banner"), 0);  // gone after 0.16 s, while the island still shrinks
  // The island's own animation must outlast the banner's exit, otherwise the content would still
  // be showing at the end of the shrink.
  EXPECT_TRUE(h->host().animating());
}

}  // namespace
