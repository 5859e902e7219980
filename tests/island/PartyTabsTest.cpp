// The party and cast tabs in the island: their faces, heights and code
// fields, over the real composition root on fake platform services.
#include "IslandFixture.h"
#include "TreeProbe.h"
#include "app/PointerTick.h"
#include "base/Format.h"
#include "party/view/PartyEntry.h"
#include "party/view/VeyCastView.h"
#include "party/view/VeyPartyView.h"
#include "support/BitmapDiff.h"
#include "ui/DrawnTextField.h"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace brim {
namespace {

using test::allTexts;

// Every drawn piece of a lobby box lies inside its dashed outline (drawn
// 1.5 points inside the box's edge), and the box inside the island.
void expectInsideOutline(ui::TestHost& h, const char* box) {
  SCOPED_TRACE(box);
  ui::Node* n = h.find(box);
  ASSERT_NE(n, nullptr);
  const Rect outer = n->frame(), island = h.frame("island");
  EXPECT_LE(outer.maxY(), island.maxY() + 0.01) << "the box ends inside the island";
  const Rect inner = outer.insetBy(1.5, 1.5);
  int checked = 0;
  for (const auto& leaf : test::drawnLeaves(n)) {
    if (leaf.frame == outer) continue;  // the outline itself
    ++checked;
    const Rect f = leaf.frame;
    EXPECT_TRUE(f.minX() >= inner.minX() && f.maxX() <= inner.maxX() && f.minY() >= inner.minY() &&
                f.maxY() <= inner.maxY())
        << "\"" << leaf.what << "\" at y " << f.minY() << "–" << f.maxY() << " x " << f.minX() << "–" << f.maxX()
        << " crosses the outline at y " << inner.minY() << "–" << inner.maxY() << " x " << inner.minX() << "–"
        << inner.maxX();
  }
  EXPECT_GE(checked, 2);
}

struct PartyTabs : test::IslandFixture {
  std::unique_ptr<ObservedHost> h;

  void open(AppView v, double scale = 1) {
    h = host({600, 420}, scale);
    model->island.expanded = true;
    model->island.view = v;
    settle(*h);
  }
  PartyBridge& party() { return *model->partyBridgeIfCreated(); }
  FakeWebView& partyPage() { return static_cast<FakeWebView&>(party().webView()); }
  FakeWebView& castPage() { return static_cast<FakeWebView&>(model->castBridge.webView()); }
  ui::DrawnTextField& field(const char* id) {
    auto* f = dynamic_cast<ui::DrawnTextField*>(view->textFields().find(id));
    EXPECT_NE(f, nullptr);
    f->setFocused(true);
    return *f;
  }
  std::string texts(const char* tag) { return allTexts(h->find(tag)); }
  int joins(const std::string& code) {
    int n = 0;
    for (auto& s : partyPage().scripts()) n += s == "veyParty.join(\"" + code + "\")";
    return n;
  }
  // With BRIMLET_TEST_RENDERS set, keeps what the tab shows now for a person to look at.
  void review(const char* name) {
    if (const char* dir = std::getenv("BRIMLET_TEST_RENDERS")) h->render().writePng(std::string(dir) + "/" + name + ".png");
  }
  // The cast page answers whether it has WebRTC.
  void castHasWebRTC(bool has) {
    auto& page = castPage();
    for (std::size_t i = 0; i < page.evaluated.size(); ++i)
      if (page.evaluated[i].script == CastBridge::kWebRTCProbe) page.complete(i, ScriptResult{true, has ? "true" : "false", ""});
    settle(*h, 0.5);
  }
  void castMessage(const std::string& json) {
    castPage().post("veyCast", json);
    settle(*h, 0.5);
  }
  void partyMessage(const std::string& json) {
    partyPage().post("veyParty", json);
    settle(*h, 0.5);
  }
};

TEST_F(PartyTabs, CreatingARoomShowsTheHostRoomAndLeavingBringsTheLobbyBack) {
  open(AppView::party);
  ASSERT_EQ(h->count("party.lobby"), 1);
  EXPECT_EQ(*model->island.viewHeight, 210);
  EXPECT_NE(texts("party.create").find("Créer"), std::string::npos);
  EXPECT_EQ(texts("party.status"), "Code à 6 chiffres");
  review("party-lobby");

  for (const char* box : {"party.create", "party.join"}) expectInsideOutline(*h, box);

  h->tap("party.create");
  settle(*h);
  ASSERT_EQ(h->count("party.room"), 1) << "a host is in the room before the page answers";
  EXPECT_EQ(*model->island.viewHeight, 196);
  EXPECT_EQ(texts("party.role"), "TON SALON");
  EXPECT_EQ(texts("party.code"), *party().code);
  EXPECT_EQ(texts("party.footer"), "party.brimlet.app · rejoins sur le web");
  EXPECT_EQ(texts("party.title"), "Aucune lecture");
  EXPECT_EQ(h->count("party.previous"), 1);
  review("party-room-host");

  h->tap("party.leave");
  settle(*h);
  EXPECT_EQ(h->count("party.lobby"), 1);
  EXPECT_EQ(*model->island.viewHeight, 210);
}

TEST_F(PartyTabs, TheRoomCardShowsItsArtworkBlurredBehindAndAShadowUnderTheThumbnail) {
  // A red cover.
  GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 400, 400);
  gdk_pixbuf_fill(pb, 0xd02020ff);
  model->data.artwork = ArtworkImage::adopt(pb);
  model->data.music = MusicInfo{true, "Titre de test", "Artiste", "Music", std::nullopt, 62, 214};
  model->data.positionSampledAt = queue.wallNow();
  open(AppView::party);
  h->tap("party.create");
  const ui::Bitmap& shot = settle(*h);
  if (const char* dir = std::getenv("BRIMLET_TEST_RENDERS")) shot.writePng(std::string(dir) + "/party-room-artwork.png");
  const Rect card = h->frame("party.card"), thumb = h->frame("party.thumb"), bar = h->frame("party.bar");
  ASSERT_GT(card.width, 300);
  // Between the thumbnail and the bar the card shows its backdrop: the
  // cover at 40 % over the dark card.
  const ui::Rgba8 backdrop = shot.at({card.midX(), (thumb.maxY() + bar.y) / 2});
  EXPECT_GT(backdrop.r, backdrop.g + 40) << int(backdrop.r) << "," << int(backdrop.g);
  // The blur spreads: near the card's left edge the backdrop is fainter
  // than in its middle, but still there.
  const ui::Rgba8 edge = shot.at({card.x + 1, card.midY()});
  EXPECT_LT(edge.r, backdrop.r);
  EXPECT_GT(edge.r, edge.g);
  // Just under the thumbnail its shadow darkens the backdrop.
  const ui::Rgba8 shade = shot.at({thumb.midX(), thumb.maxY() + 2});
  const ui::Rgba8 beside = shot.at({thumb.maxX() + 40, thumb.maxY() + 2});
  EXPECT_LT(shade.r + 10, beside.r) << int(shade.r) << " vs " << int(beside.r);
  // The thumbnail itself is the cover.
  const ui::Rgba8 cover = shot.at({thumb.midX(), thumb.midY()});
  EXPECT_GT(cover.r, 190);
  EXPECT_LT(cover.g, 60);
}

// The room's progress bar follows the clock only while the track plays: a
// still lobby, an empty card, a paused track or one played to its end asks
// for no frame; a playing one wakes at most every half second and moves
// the bar.
TEST_F(PartyTabs, TheProgressBarWakesTheTabOnlyWhileTheTrackPlays) {
  struct Case {
    const char* name;
    bool room;
    std::optional<MusicInfo> music;
    bool wakes;
  };
  const Case cases[] = {
      {"the lobby", false, std::nullopt, false},
      {"a room with nothing playing", true, std::nullopt, false},
      {"a paused track", true, MusicInfo{false, "Titre", "Artiste", "Music", std::nullopt, 62, 214}, false},
      {"a track played to its end", true, MusicInfo{true, "Titre", "Artiste", "Music", std::nullopt, 214, 214}, false},
      {"a playing track", true, MusicInfo{true, "Titre", "Artiste", "Music", std::nullopt, 62, 214}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model->data.music = c.music;
    model->data.positionSampledAt = queue.wallNow();
    open(AppView::party);
    if (c.room) {
      h->tap("party.create");
      settle(*h);
      ASSERT_EQ(h->count("party.bar"), 1);
    } else {
      ASSERT_EQ(h->count("party.lobby"), 1);
    }
    if (!c.wakes) {
      EXPECT_FALSE(h->host().nextFrameTime());
    } else {
      const auto next = h->host().nextFrameTime();
      ASSERT_TRUE(next);
      EXPECT_LE(*next - h->host().now(), 0.5 + 1e-6);
      // Two seconds on, the bar is longer: it is the one thing repainted.
      const Rect bar = h->frame("party.bar");
      auto whole = [&] { return ui::renderOffscreen({600, 420}, 1, [&](ui::Painter& p) { h->host().draw(p); }); };
      const ui::Bitmap before = whole();
      queue.advance(Seconds(2));
      ASSERT_TRUE(h->host().needsFrame());
      h->update();
      ASSERT_FALSE(h->host().damage().empty());
      for (const Rect& r : h->host().damage())
        EXPECT_TRUE(r.x >= bar.x - 2 && r.maxX() <= bar.maxX() + 2 && r.y >= bar.y - 2 && r.maxY() <= bar.maxY() + 2)
            << r.x << "," << r.y << " " << r.width << "×" << r.height;
      EXPECT_GT(test::differingPixels(before, whole()), 0);
    }
    if (c.room) {
      h->tap("party.leave");
      settle(*h);
    }
    h.reset();
  }
}

TEST_F(PartyTabs, TheSixthDigitJoinsOnceAndTheGuestWaitsForThePage) {
  open(AppView::party);
  partyMessage(R"({"type":"ready"})");
  auto& f = field(VeyPartyView::kCodeField);
  f.type("12a3-45");
  settle(*h, 0.2);
  EXPECT_EQ(f.text(), "12345");
  EXPECT_EQ(partyPage().scripts().size(), 0u);
  f.type("6");
  settle(*h);
  EXPECT_EQ(joins("123456"), 1);
  EXPECT_EQ(h->count("party.waiting"), 1);
  EXPECT_EQ(h->count("party.room"), 0) << "a guest enters once the page has joined";
  review("party-waiting");
  expectInsideOutline(*h, "party.join");

  partyMessage(R"({"type":"error"})");
  EXPECT_EQ(texts("party.status"), "Salon introuvable");
  expectInsideOutline(*h, "party.join");
  EXPECT_EQ(field(VeyPartyView::kCodeField).text(), "123456");
  review("party-error");

  partyMessage(R"({"type":"joined"})");
  ASSERT_EQ(h->count("party.room"), 1);
  EXPECT_EQ(texts("party.role"), "SALON REJOINT");
  EXPECT_EQ(h->count("party.previous"), 0);
  EXPECT_EQ(texts("party.title"), "En attente de l'hôte…");
  EXPECT_EQ(texts("party.footer"), "En attente du morceau de l'hôte…");
  review("party-room-guest-waiting");

  // The guest's play button asks the host for the opposite of what it shows.
  partyMessage(R"({"type":"remote-state","payload":{"track":"Titre","artist":"Artiste","state":"playing","position":62,"duration":214}})");
  EXPECT_EQ(texts("party.title"), "Titre");
  review("party-room-guest");
  h->tap("party.pause");
  EXPECT_EQ(partyPage().scripts().back(), R"(veyParty.action && veyParty.action("paused"))");
}

TEST_F(PartyTabs, PastedDigitsOfAnyScriptJoinWithTheirAsciiForm) {
  open(AppView::party);
  partyMessage(R"({"type":"ready"})");
  auto& f = field(VeyPartyView::kCodeField);
  f.type("１２３ ٤٥٦7890");
  settle(*h);
  EXPECT_EQ(joins("123456"), 1);
}

TEST(PartyEntry, KeepsDecimalDigitsAsAsciiUpToSix) {
  struct Case {
    const char* typed;
    const char* kept;
  };
  const Case cases[] = {{"12345", "12345"},      {"12 34-56", "123456"}, {"1234567890", "123456"},
                        {"abc", ""},             {"１２３４５６", "123456"}, {"٤٥٦", "456"},
                        {"½²Ⅻ3", "3"},           {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(partyEntryRule(c.typed), c.kept) << c.typed;
}

TEST(CastEntry, UpperCasesAndCutsAtSixCharacters) {
  struct Case {
    const char* typed;
    const char* kept;
  };
  const Case cases[] = {{"abc", "ABC"},           {"abcdefghi", "ABCDEF"}, {"straße", "STRASS"},
                        {"e\u0301abcdefg", "E\u0301ABCDE"}, {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(castEntryRule(c.typed), c.kept) << c.typed;
}

TEST_F(PartyTabs, CastFacesFollowTheBridge) {
  open(AppView::cast);
  review("cast-loading");
  castMessage(R"({"type":"ready"})");
  EXPECT_EQ(texts("cast.status"), "Ton écran");
  EXPECT_EQ(texts("cast.entry"), "Entrer le code");
  EXPECT_EQ(*model->island.viewHeight, 210);
  for (const char* box : {"cast.broadcast", "cast.watch"}) expectInsideOutline(*h, box);
  review("cast-idle");

  // An error the page reports outside any activity is the broadcast box's.
  castMessage(R"({"type":"error","msg":"réseau coupé"})");
  EXPECT_EQ(texts("cast.status"), "réseau coupé");
  EXPECT_EQ(texts("cast.entry"), "Entrer le code");
  review("cast-error");

  castMessage(R"({"type":"code","code":"482913"})");
  EXPECT_EQ(texts("cast.code"), "482913");
  EXPECT_EQ(texts("cast.state"), "EN ATTENTE");
  for (const char* box : {"cast.broadcast", "cast.watch"}) expectInsideOutline(*h, box);
  review("cast-hosting-waiting");
  castMessage(R"({"type":"error","msg":"capture"})");
  EXPECT_EQ(h->count("cast.refused"), 1);
  EXPECT_EQ(texts("cast.entry"), "Entrer le code") << "the broadcast's failure is not the watch box's";
  expectInsideOutline(*h, "cast.broadcast");
  review("cast-hosting-refused");
  castMessage(R"({"type":"status","phase":"live"})");
  EXPECT_EQ(texts("cast.state"), "EN DIRECT");
  EXPECT_EQ(h->count("cast.video"), 0) << "our own broadcast is not watched here";
  expectInsideOutline(*h, "cast.broadcast");
  review("cast-hosting-live");

  h->tap("cast.stop");
  settle(*h);
  EXPECT_EQ(*model->island.view, AppView::home);
}

// "Arrêter" with the screen still captured: the box says live until the
// capture has really ended, and only then does the island go home.
TEST_F(PartyTabs, AStoppedBroadcastStaysLiveUntilItsCaptureHasEnded) {
  open(AppView::cast);
  castMessage(R"({"type":"ready"})");
  castPage().onCaptureChanged(true);
  castMessage(R"({"type":"code","code":"482913"})");
  castMessage(R"({"type":"status","phase":"live"})");
  ASSERT_EQ(texts("cast.state"), "EN DIRECT");
  h->tap("cast.stop");
  settle(*h);
  EXPECT_EQ(*model->island.view, AppView::cast) << "home while the screen is still captured";
  EXPECT_EQ(texts("cast.state"), "EN DIRECT");
  castPage().onCaptureChanged(false);
  settle(*h);
  EXPECT_EQ(*model->island.view, AppView::home);
}

// Each box shows its own activity's failure: a broadcast without WebRTC
// tells why under "Diffuser" and leaves the code field's line alone; a
// watch whose session is not found says so under the field alone.
TEST_F(PartyTabs, EachCastBoxShowsItsOwnFailure) {
  open(AppView::cast);
  castMessage(R"({"type":"ready"})");
  h->tap("cast.broadcast");
  settle(*h, 0.5);
  castHasWebRTC(false);
  EXPECT_EQ(*model->castBridge.phase, CastBridge::Phase::error);
  EXPECT_EQ(texts("cast.status"), CastBridge::kNoWebRTC);
  EXPECT_EQ(texts("cast.entry"), "Entrer le code");
  for (const char* box : {"cast.broadcast", "cast.watch"}) expectInsideOutline(*h, box);
  review("cast-no-webrtc");

  model->castBridge.stop();
  settle(*h, 0.5);
  castMessage(R"({"type":"ready"})");
  field(VeyCastView::kCodeField).type("abcdef");
  settle(*h, 0.5);
  castHasWebRTC(true);
  EXPECT_EQ(h->count("cast.waiting"), 1);
  EXPECT_EQ(texts("cast.status"), "Ton écran");
  castMessage(R"({"type":"error","msg":"introuvable"})");
  EXPECT_EQ(texts("cast.entry"), "Session introuvable");
  EXPECT_EQ(texts("cast.status"), "Ton écran") << "the watch's failure is not the broadcast box's";
}

TEST_F(PartyTabs, AWatchFromElsewhereLeavesTheBoxesAndTheIslandAt210) {
  open(AppView::cast);
  castMessage(R"({"type":"ready"})");
  // A watch accepted in the friends panel: nothing typed here.
  model->castBridge.join("ABCDEF");
  settle(*h, 0.5);
  EXPECT_EQ(h->count("cast.waiting"), 1);
  review("cast-watch-waiting");
  for (const char* phase : {"connected", "live", "reconnecting"}) {
    SCOPED_TRACE(phase);
    castMessage(std::string(R"({"type":"status","phase":")") + phase + "\"}");
    settle(*h);
    EXPECT_EQ(h->count("cast.video"), 0);
    EXPECT_EQ(h->count("cast.watch"), 1);
    EXPECT_EQ(*model->island.viewHeight, 210);
  }
}

TEST_F(PartyTabs, AWatchTypedHereGrowsTheIslandAndKeepsItWhileReconnecting) {
  open(AppView::cast);
  castMessage(R"({"type":"ready"})");
  field(VeyCastView::kCodeField).type("abcdef");
  settle(*h, 0.5);
  castHasWebRTC(true);
  struct Step {
    const char* phase;
    bool grown;
  };
  const Step steps[] = {{"connected", true}, {"live", true}, {"reconnecting", true}, {"live", true}, {"connecting", false}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.phase);
    castMessage(std::string(R"({"type":"status","phase":")") + s.phase + "\"}");
    settle(*h);
    EXPECT_EQ(h->count("cast.video"), s.grown ? 1 : 0);
    EXPECT_EQ(*model->island.viewHeight, s.grown ? 360 : 210);
    if (std::string(s.phase) == "live") review("cast-watching");
  }
}

// A watch on its way shows a way out; one that never connects ends at the
// time limit, and the tab opened again shows why instead of the spinner.
TEST_F(PartyTabs, AWatchOnItsWayCanBeCancelledAndEndsAtTheLimit) {
  open(AppView::cast);
  castMessage(R"({"type":"ready"})");
  field(VeyCastView::kCodeField).type("abcdef");
  settle(*h, 0.5);
  castHasWebRTC(true);
  ASSERT_EQ(h->count("cast.waiting"), 1);
  EXPECT_EQ(texts("cast.cancel"), "Annuler");
  expectInsideOutline(*h, "cast.watch");
  review("cast-watch-cancel");

  h->tap("cast.cancel");
  settle(*h, 0.5);
  EXPECT_EQ(*model->castBridge.phase, CastBridge::Phase::idle);
  EXPECT_EQ(castPage().scripts().back(), "veyCast.stop()");
  EXPECT_EQ(h->count("cast.waiting"), 0);
  EXPECT_EQ(texts("cast.entry"), "Entrer le code");
  EXPECT_EQ(*model->island.view, AppView::cast) << "the tab stays, for another code";

  // Started again, then the island closed with Esc while it connects.
  model->castBridge.join("ABCDEF");
  castMessage(R"({"type":"ready"})");
  castHasWebRTC(true);
  ASSERT_EQ(*model->castBridge.phase, CastBridge::Phase::connecting);
  PointerTick::closeAll(*model);
  settle(*h, 0.5);
  advance(CastBridge::kConnectLimit.count());
  model->island.expanded = true;
  model->island.view = AppView::cast;
  settle(*h);
  EXPECT_EQ(h->count("cast.waiting"), 0);
  EXPECT_EQ(texts("cast.entry"), CastBridge::kWatchFailed);
  EXPECT_EQ(texts("cast.status"), "Ton écran") << "the watch's failure is not the broadcast box's";
  for (const char* box : {"cast.broadcast", "cast.watch"}) expectInsideOutline(*h, box);
  review("cast-watch-failed");
}

// A broadcast waiting for its code can be given up in its box; one that
// never gets it ends at the time limit with the reason under "Diffuser".
TEST_F(PartyTabs, ABroadcastOnItsWayCanBeCancelledAndEndsAtTheLimit) {
  open(AppView::cast);
  castMessage(R"({"type":"ready"})");
  h->tap("cast.broadcast");
  settle(*h, 0.5);
  ASSERT_EQ(*model->castBridge.phase, CastBridge::Phase::waiting);
  EXPECT_EQ(texts("cast.status"), "Choix de l'écran…");
  EXPECT_EQ(texts("cast.cancel"), "Annuler");
  expectInsideOutline(*h, "cast.broadcast");
  review("cast-broadcast-cancel");

  const std::size_t told = castPage().scripts().size();
  h->tap("cast.cancel");
  settle(*h, 0.5);
  EXPECT_EQ(*model->castBridge.phase, CastBridge::Phase::idle) << "the box behind the button did not start again";
  EXPECT_EQ(castPage().scripts().at(told), "veyCast.stop()");
  EXPECT_EQ(castPage().scripts().size(), told + 1);
  EXPECT_EQ(texts("cast.status"), "Ton écran");
  EXPECT_EQ(h->count("cast.cancel"), 0);

  castMessage(R"({"type":"ready"})");
  h->tap("cast.broadcast");
  settle(*h, 0.5);
  advance(CastBridge::kConnectLimit.count());
  settle(*h, 0.5);
  EXPECT_EQ(*model->castBridge.phase, CastBridge::Phase::error);
  EXPECT_EQ(texts("cast.status"), CastBridge::kBroadcastFailed);
  EXPECT_EQ(h->count("cast.cancel"), 0);
  EXPECT_EQ(texts("cast.entry"), "Entrer le code");
  for (const char* box : {"cast.broadcast", "cast.watch"}) expectInsideOutline(*h, box);
  review("cast-broadcast-failed");
}

// A watch code typed while this machine broadcasts: the page ends the
// broadcast and joins the typed code. The broadcast's code and "EN DIRECT"
// go at once, and the watched screen shows once it comes.
TEST_F(PartyTabs, AWatchCodeTypedWhileBroadcastingEndsTheBroadcastOnTheIsland) {
  open(AppView::cast);
  castMessage(R"({"type":"ready"})");
  h->tap("cast.broadcast");
  settle(*h, 0.5);
  castHasWebRTC(true);
  castMessage(R"({"type":"code","code":"482913"})");
  castMessage(R"({"type":"status","phase":"live"})");
  ASSERT_EQ(texts("cast.state"), "EN DIRECT");

  field(VeyCastView::kCodeField).type("k4t9q2");
  h->update();
  EXPECT_EQ(h->count("cast.state"), 0) << "the ended broadcast's state, before any turn of the queue";
  EXPECT_FALSE(view->castShowsVideo());
  settle(*h, 0.5);
  EXPECT_EQ(castPage().scripts().back(), R"(veyCast.join("K4T9Q2"))");
  EXPECT_EQ(*model->castBridge.code, "");
  EXPECT_EQ(h->count("cast.code"), 0);
  EXPECT_EQ(h->count("cast.state"), 0);
  EXPECT_EQ(texts("cast.status"), "Ton écran");
  EXPECT_EQ(h->count("cast.waiting"), 1);
  EXPECT_FALSE(view->castShowsVideo());
  review("cast-broadcast-to-watch");

  // What the page says of the watch from then on.
  castMessage(R"({"type":"status","phase":"connecting"})");
  castMessage(R"({"type":"status","phase":"connected"})");
  castMessage(R"({"type":"status","phase":"live"})");
  settle(*h);
  EXPECT_EQ(h->count("cast.state"), 0);
  EXPECT_EQ(h->count("cast.video"), 1);
  EXPECT_TRUE(view->castShowsVideo());
  EXPECT_EQ(*model->island.viewHeight, 360);
}

// Whatever ends a live broadcast, the broadcast box leaves "EN DIRECT" and
// says what happened.
TEST_F(PartyTabs, WhateverEndsABroadcastTheBoxLeavesLive) {
  struct Case {
    const char* name;
    std::function<void(PartyTabs&)> end;
    std::string box;  // the broadcast box's texts afterwards
  };
  const Case cases[] = {
      {"the page reports an error (the service ended it)",
       [](PartyTabs& t) { t.castMessage(R"({"type":"error","msg":"offer: 410"})"); },
       "VEYCAST|482913|EN ATTENTE|Capture refusée|Arrêter"},
      {"the page's process ends", [](PartyTabs& t) { t.castPage().endProcess(); },
       std::string("Diffuser|") + CastBridge::kBroadcastLost},
      {"the page loads itself again", [](PartyTabs& t) { t.castMessage(R"({"type":"ready"})"); },
       std::string("Diffuser|") + CastBridge::kBroadcastLost},
      {"a watch code is typed", [](PartyTabs& t) { t.field(VeyCastView::kCodeField).type("k4t9q2"); },
       "Diffuser|Ton écran"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    model->castBridge.stop();
    open(AppView::cast);
    castMessage(R"({"type":"ready"})");
    h->tap("cast.broadcast");
    settle(*h, 0.5);
    castHasWebRTC(true);
    castMessage(R"({"type":"code","code":"482913"})");
    castMessage(R"({"type":"status","phase":"live"})");
    ASSERT_EQ(texts("cast.state"), "EN DIRECT");
    c.end(*this);
    settle(*h, 0.5);
    EXPECT_EQ(texts("cast.broadcast"), c.box);
    EXPECT_FALSE(view->castShowsVideo());
  }
}

// The pixels of two renders that differ outside a box (points).
int differingOutside(const ui::Bitmap& a, const ui::Bitmap& b, Rect box) {
  const double s = a.scale();
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      if (box.contains({(x + 0.5) / s, (y + 0.5) / s})) continue;
      ui::Rgba8 p = a.pixel(x, y), q = b.pixel(x, y);
      n += std::abs(p.r - q.r) > 1 || std::abs(p.g - q.g) > 1 || std::abs(p.b - q.b) > 1 || std::abs(p.a - q.a) > 1;
    }
  return n;
}

// A copy of a render, to hold against a later one.
ui::Bitmap copyOf(const ui::Bitmap& b) {
  ui::Bitmap out(Size{b.width() / b.scale(), b.height() / b.scale()}, b.scale());
  cairo_t* cr = cairo_create(out.surface());
  cairo_set_source_surface(cr, b.surface(), 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  return out;
}

// The main thread's own processor time, which other processes on a busy
// machine do not lengthen.
double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// A page's words stay in their boxes: a code a million characters long is
// not a code and costs next to nothing; a long error text without a space
// is cut and drawn inside the broadcast box; and a code that reached the
// tab however long is drawn inside its box too.
TEST_F(PartyTabs, APagesWordsStayInTheirBoxes) {
  open(AppView::cast, 2);
  castMessage(R"({"type":"ready"})");
  const ui::Bitmap idle = copyOf(h->render());

  const std::string huge(1'000'000, 'W');
  const double before = threadSeconds();
  castPage().post("veyCast", R"({"type":"code","code":")" + huge + "\"}");
  queue.runPending();
  h->update();
  const ui::Bitmap& shot = h->render();
  const double spent = threadSeconds() - before;
  EXPECT_LT(spent, 0.1) << "main thread seconds for a million-character code";
  RecordProperty("million_character_code_ms", int(spent * 1000));
  EXPECT_EQ(*model->castBridge.code, "");
  EXPECT_EQ(test::differingPixels(idle, shot), 0) << "nothing of it is drawn";

  // An error text without a space, longer than the box shows.
  castMessage(R"({"type":"error","msg":"x"})");
  const ui::Bitmap shortError = copyOf(h->render());
  castMessage(R"({"type":"error","msg":")" + std::string(10'000, 'W') + "\"}");
  const std::string shown = texts("cast.status");
  EXPECT_EQ(graphemeCount(shown), CastBridge::kErrorTextLength);
  EXPECT_EQ(shown.substr(shown.size() - 3), "…");
  for (const char* box : {"cast.broadcast", "cast.watch"}) expectInsideOutline(*h, box);
  EXPECT_EQ(differingOutside(shortError, h->render(), h->frame("cast.broadcast")), 0);
  review("cast-long-error");
  // One character of endless combining marks, which stack past any line.
  std::string marks = "e";
  for (int i = 0; i < 3000; ++i) marks += "\u0301";
  castMessage(R"({"type":"error","msg":")" + marks + "\"}");
  for (const char* box : {"cast.broadcast", "cast.watch"}) expectInsideOutline(*h, box);
  EXPECT_EQ(differingOutside(shortError, h->render(), h->frame("cast.broadcast")), 0);
  review("cast-marks-error");

  // However long a code that reached the tab, it stays in the broadcast box.
  castMessage(R"({"type":"code","code":"482913"})");
  castMessage(R"({"type":"status","phase":"live"})");
  const ui::Bitmap sixCharacters = copyOf(h->render());
  model->castBridge.code = std::string(200'000, 'W');
  settle(*h, 0.5);
  EXPECT_EQ(texts("cast.state"), "EN DIRECT");
  expectInsideOutline(*h, "cast.broadcast");
  EXPECT_EQ(differingOutside(sixCharacters, h->render(), h->frame("cast.broadcast")), 0);
  review("cast-long-code");
}

TEST_F(PartyTabs, TheSixthCastCharacterJoinsOnceInUpperCase) {
  open(AppView::cast);
  castPage().post("veyCast", R"({"type":"ready"})");
  settle(*h, 0.5);
  auto& f = field(VeyCastView::kCodeField);
  f.type("abcde");
  settle(*h, 0.2);
  EXPECT_EQ(f.text(), "ABCDE");
  f.type("f");
  settle(*h, 0.5);
  EXPECT_EQ(*model->castBridge.phase, CastBridge::Phase::connecting);
  review("cast-connecting");
}

// A session that can start no broadcast (a Wayland one) says so under
// "Diffuser" before any click, and the box offers nothing: hovered and
// clicked it changes no pixel and asks the page nothing. Where the session
// can, the same click starts a broadcast. Watching is the same in both.
TEST_F(PartyTabs, DiffuserSaysUpFrontWhenTheSessionCanStartNoBroadcast) {
  struct Case {
    const char* name;
    bool grantable;
    const char* status;
  };
  const Case cases[] = {{"x11", true, "Ton écran"}, {"wayland", false, CastBridge::kNoScreenCapture}};
  for (const Case& c : cases) {
    for (double scale : {1.0, 2.0}) {
      SCOPED_TRACE(std::string(c.name) + " at scale " + std::to_string(int(scale)));
      h.reset();
      TearDown();
      SetUp();
      permissions.captureGrantable = c.grantable;
      permissions.capture = c.grantable;
      open(AppView::cast, scale);
      castMessage(R"({"type":"ready"})");
      EXPECT_EQ(texts("cast.status"), c.status);
      EXPECT_EQ(h->count("cast.unavailable"), c.grantable ? 0 : 1);
      EXPECT_NE(texts("cast.broadcast").find("Diffuser"), std::string::npos);
      for (const char* box : {"cast.broadcast", "cast.watch"}) expectInsideOutline(*h, box);
      review((std::string("cast-session-") + c.name + "-x" + std::to_string(int(scale))).c_str());

      const ui::Bitmap before = copyOf(h->render());
      const std::size_t scripts = castPage().scripts().size();
      const Rect box = h->frame("cast.broadcast");
      h->move(Point{box.midX(), box.midY()});
      settle(*h, 0.5);
      h->tap("cast.broadcast");
      settle(*h, 0.5);
      if (c.grantable) {
        EXPECT_EQ(*model->castBridge.phase, CastBridge::Phase::waiting) << "the click started no broadcast";
        EXPECT_EQ(texts("cast.status"), "Choix de l'écran…");
      } else {
        EXPECT_EQ(*model->castBridge.phase, CastBridge::Phase::idle);
        EXPECT_EQ(*model->castBridge.errorText, std::nullopt);
        EXPECT_EQ(castPage().scripts().size(), scripts) << "the page was asked something";
        EXPECT_EQ(castPage().focusRequests, 0);
        EXPECT_EQ(test::differingPixels(before, h->render()), 0) << "the box answered the pointer";
      }

      // A code typed in the watch box joins, and the video takes the tab.
      model->castBridge.stop();
      settle(*h, 0.5);
      castMessage(R"({"type":"ready"})");
      field(VeyCastView::kCodeField).type("k4t9q1");
      settle(*h, 0.5);
      castHasWebRTC(true);
      const auto sent = castPage().scripts();
      EXPECT_NE(std::find(sent.begin(), sent.end(), "veyCast.join(\"K4T9Q1\")"), sent.end());
      castMessage(R"({"type":"status","phase":"live"})");
      settle(*h);
      EXPECT_EQ(h->count("cast.video"), 1);
      EXPECT_EQ(*model->island.viewHeight, 360);
    }
  }
}

}  // namespace
}  // namespace brim
