// The host track's store link and large artwork, looked up on a local
// search server; and where the store link opens.
#include "PartyFixture.h"

#include "base/Base64.h"
#include "base/Http.h"
#include "island/state/IslandState.h"
#include "party/view/VeyPartyView.h"
#include "support/TestHttpServer.h"
#include "ui/TestHost.h"

#include <gtest/gtest.h>

namespace brim {
namespace {

using test::PartyFixture;

// The picture served as artwork. The first test recognises it by its width of 1 once it has
// reached the bridge.
const std::string kPng = *base64Decode(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==");

// The server is declared before the fixture that is given its address, so it is built first and
// destroyed last.
struct StoreFixture {
  TestHttpServer server;
  std::unique_ptr<PartyFixture> f;
  StoreFixture() { f = std::make_unique<PartyFixture>(server.url("")); }
  // May be called again in mid-test: the overtaken-track test swaps a stalled answer for an
  // immediate one this way.
  void answer(const std::string& body) { server.reply("GET", "/search", {.status = 200, .body = body}); }
};

TEST(PartyStore, TheTermIsFullyEncodedAndTheArtworkAskedLarge) {
  StoreFixture s;
  // The artwork link is put together at run time because it needs the server's own address. It
  // names the 100x100 picture, while only a 400x400 one is served below, so artwork can arrive
  // only if the size in the link was rewritten.
  s.answer(R"({"resultCount":1,"results":[{"trackViewUrl":"https://music.example.org/fr/album/1?i=2",)"
           R"("artworkUrl100":")" + s.server.url("/art/100x100bb.jpg") + R"("}]})");
  s.server.reply("GET", "/art/400x400bb.jpg", {.status = 200, .body = kPng});
  s.f->enterAsGuest();
  s.f->remote(R"({"track":"Rock & Roll","artist":"Band+Co","state":"playing","position":3})");
  // The artwork is the last thing to arrive, as its address comes from the search answer. Once it
  // is there, both requests have been made.
  ASSERT_TRUE(s.f->queue.runUntil([&] { return *s.f->bridge->remoteArtwork != nullptr; }));
  auto got = s.server.received();
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got[0].path, "/search");
  // Track and artist are joined by a space, then encoded: the space gives %20, "&" gives %26 and
  // "+" gives %2B. Left bare, the "&" would end the term early and the "+" could be read as a
  // space.
  EXPECT_EQ(got[0].query, "term=Rock%20%26%20Roll%20Band%2BCo&entity=song&limit=1&country=fr");
  EXPECT_EQ(got[1].path, "/art/400x400bb.jpg");
  EXPECT_EQ(*s.f->bridge->storeURL, std::optional<std::string>("https://music.example.org/fr/album/1?i=2"));
  EXPECT_EQ((*s.f->bridge->remoteArtwork)->width(), 1);
}

TEST(PartyStore, AnswersKeepOnlyWebLinks) {
  struct Case {
    const char* name;
    std::string body;
    std::optional<std::string> link;
  };
  // No case carries artwork, so the picture must stay null in each. The script case needs the j
  // delimiter because its body contains a parenthesis followed by a quote, which would end a plain
  // raw string.
  const Case cases[] = {
      {"no artwork still links", R"({"results":[{"trackViewUrl":"https://m.example.org/t"}]})", "https://m.example.org/t"},
      {"empty results", R"({"results":[]})", std::nullopt},
      {"script link", R"j({"results":[{"trackViewUrl":"javascript:alert(1)"}]})j", std::nullopt},
      {"file link", R"({"results":[{"trackViewUrl":"file:///etc/passwd"}]})", std::nullopt},
      {"not json", "<html>", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreFixture s;
    s.answer(c.body);
    s.f->enterAsGuest();
    s.f->remote(R"({"track":"Song","artist":"Band","state":"playing","position":3})");
    // Most cases expect no link, so there is no value to wait for. The request count comes first
    // because nothing is in flight before the lookup starts either.
    ASSERT_TRUE(s.f->queue.runUntil([&] { return s.server.receivedCount() >= 1 && s.f->http.inFlight() == 0; }));
    // Runs what the finished request may have left on the queue, so that a wrongly accepted link
    // would show up in the checks.
    s.f->queue.runPending();
    EXPECT_EQ(*s.f->bridge->storeURL, c.link);
    EXPECT_EQ(*s.f->bridge->remoteArtwork, nullptr);
  }
}

TEST(PartyStore, ALookupForAnOvertakenTrackIsDropped) {
  StoreFixture s;
  s.server.reply("GET", "/search",
                 {.status = 200, .body = R"({"results":[{"trackViewUrl":"https://m.example.org/old"}]})", .stall = true});
  s.f->enterAsGuest();
  std::vector<std::optional<std::string>> seen;
  // Records each published value, so an old link that appeared briefly and was then replaced is
  // caught too.
  auto watch = s.f->bridge->storeURL.observe([&](const std::optional<std::string>& u) { seen.push_back(u); });
  s.f->remote(R"({"track":"Old","artist":"Band","state":"playing","position":3})");
  // The first request must have reached the server before the answer is swapped, or it could
  // receive the new one.
  ASSERT_TRUE(s.f->queue.runUntil([&] { return s.server.receivedCount() >= 1; }));
  s.answer(R"({"results":[{"trackViewUrl":"https://m.example.org/new"}]})");
  s.f->remote(R"({"track":"New","artist":"Band","state":"playing","position":3})");
  ASSERT_TRUE(s.f->queue.runUntil([&] { return s.f->bridge->storeURL->has_value(); }));
  // Released only after the new link is out, so the old answer comes last, when it could overwrite
  // the right one.
  s.server.releaseStalled();
  ASSERT_TRUE(s.f->queue.runUntil([&] { return s.f->http.inFlight() == 0; }));
  s.f->queue.runPending();
  EXPECT_EQ(*s.f->bridge->storeURL, std::optional<std::string>("https://m.example.org/new"));
  for (auto& u : seen) EXPECT_NE(u, std::optional<std::string>("https://m.example.org/old"));
}

TEST(PartyStore, OpenInMusicUsesTheMusicSchemeOnlyWhereSomethingHandlesIt) {
  struct Case {
    const char* name;
    std::vector<std::string> schemes;
    std::vector<std::string> opened;
  };
  const Case cases[] = {
      {"no handler", {}, {"https://m.example.org/fr/album/1?i=2"}},
      {"a handler", {"music"}, {"music://m.example.org/fr/album/1?i=2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreFixture s;
    s.f->workspace.schemes = c.schemes;
    // Before any track is known, opening must do nothing. The final comparison covers the whole
    // list, so it would also reveal a URL opened here.
    s.f->bridge->openInMusic();
    EXPECT_TRUE(s.f->workspace.openedURLs.empty()) << "no link yet";
    s.answer(R"({"results":[{"trackViewUrl":"https://m.example.org/fr/album/1?i=2"}]})");
    s.f->enterAsGuest();
    s.f->remote(R"({"track":"Song","artist":"Band","state":"playing","position":3})");
    ASSERT_TRUE(s.f->queue.runUntil([&] { return s.f->bridge->storeURL->has_value(); }));
    s.f->bridge->openInMusic();
    EXPECT_EQ(s.f->workspace.openedURLs, c.opened);
  }
}

// A guest's "Ouvrir" (the host's track is not in its music) says what its
// click opens: the application that takes music store links, else the web
// browser that takes the link itself; and the click opens just that.
TEST(PartyStore, TheOpenButtonNamesWhatItsClickOpens) {
  struct Case {
    const char* name;
    std::vector<std::string> schemes;
    std::map<std::string, std::string> handlers;
    PartyBridge::StoreOpener opener;
    std::string help, opened;
  };
  // When both schemes have a handler, music wins over https. In the third case the scheme is
  // handled but has no name, so the help falls back to "ton lecteur"; in the last, the opener
  // equals a default one.
  const Case cases[] = {
      {"the web browser", {"https"}, {{"https", "Firefox"}}, {"Firefox", false}, "Ouvre la page du morceau dans Firefox",
       "https://m.example.org/fr/album/1?i=2"},
      {"a player of the store's links", {"music", "https"}, {{"music", "Cider"}, {"https", "Firefox"}}, {"Cider", true},
       "Ouvre le morceau dans Cider pour l'ajouter", "music://m.example.org/fr/album/1?i=2"},
      {"a player of the store's links without a name", {"music"}, {}, {"", true},
       "Ouvre le morceau dans ton lecteur pour l'ajouter", "music://m.example.org/fr/album/1?i=2"},
      {"nothing the desktop names", {}, {}, {}, "Ouvre la page du morceau sur le web",
       "https://m.example.org/fr/album/1?i=2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreFixture s;
    s.f->workspace.schemes = c.schemes;
    s.f->workspace.handlerNames = c.handlers;
    // Set before the host's track arrives, so that the guest's player reports it missing, the
    // state in which the button is offered.
    s.f->player->answer = PartyPlayer::Outcome::missing;
    s.answer(R"({"results":[{"trackViewUrl":"https://m.example.org/fr/album/1?i=2"}]})");
    s.f->enterAsGuest();
    s.f->remote(R"({"track":"Song","artist":"Band","state":"playing","position":3})");
    // The link and the player's verdict are separate results, so both are awaited before the view
    // is built.
    ASSERT_TRUE(s.f->queue.runUntil([&] {
      return s.f->bridge->storeURL->has_value() && *s.f->bridge->playback == PartyBridge::LocalPlayback::missing;
    }));
    EXPECT_EQ(s.f->bridge->storeOpener(), c.opener);

    const Published<bool> noHud{false};
    const Published<std::optional<std::string>> noUpdate{std::nullopt};
    IslandState island({s.f->data->music, noHud, noHud, noUpdate});
    ui::TextFields fields;
    ui::TestHost h([&](ui::BuildContext&) {
      return VeyPartyView({island, ui::Color::white(), {}, *s.f->bridge, *s.f->data, fields, std::nullopt, std::nullopt,
                           {480, 196}})
          .body();
    }, {480, 196});
    h.update();
    ASSERT_NE(h.find("party.open"), nullptr);
    const Rect open = h.frame("party.open");
    // The tooltip depends on the pointer, so it is moved to the button's centre and the host
    // updated before the text is read.
    h.move({open.midX(), open.midY()});
    h.update();
    EXPECT_EQ(h.host().tooltip(), c.help);
    h.tap("party.open");
    // Comparing with a list of one also proves that the click opened nothing else.
    EXPECT_EQ(s.f->workspace.openedURLs, std::vector<std::string>{c.opened});
  }
}

}  // namespace
}  // namespace brim
