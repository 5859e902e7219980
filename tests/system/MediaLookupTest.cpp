// Artwork, accent colour and lyrics of a new track against the local test
// server, and the reachability probes.
#include "system/SystemFixture.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

namespace brim {
namespace {

using namespace std::chrono_literals;
using test::player;
using Reply = TestHttpServer::Reply;
using Received = TestHttpServer::Received;

// A square PNG of one colour, so that the accent worked out from it is known in advance. rgba
// holds a byte per channel from red down to alpha: 0x20C040FF is red 0x20, green 0xC0, blue 0x40,
// opaque. The string copies the encoded bytes before g_free releases GdkPixbuf's buffer.
std::string png(guint32 rgba, int size = 20) {
  GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, size, size);
  gdk_pixbuf_fill(p, rgba);
  gchar* buf = nullptr;
  gsize len = 0;
  gdk_pixbuf_save_to_buffer(p, &buf, &len, "png", nullptr, nullptr);
  std::string out(buf, len);
  g_free(buf);
  g_object_unref(p);
  return out;
}

SrgbColor rgb(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0, 1}; }

// The address goes into the JSON unescaped, so it must hold no quote or backslash.
std::string searchReply(const std::string& artworkUrl) {
  return R"({"resultCount":1,"results":[{"artworkUrl100":")" + artworkUrl + R"("}]})";
}

class MediaLookupTest : public test::SystemFixture {
 protected:
  // Copies the matching requests in the order the server lists them. The log covers the whole
  // test, so a test with several cases in a loop compares counts before and after.
  std::vector<Received> requestsTo(const std::string& path) {
    std::vector<Received> out;
    for (auto& r : server_.received())
      if (r.path == path) out.push_back(r);
    return out;
  }
};

TEST_F(MediaLookupTest, TrackChangeBringsArtworkAccentAndLyricsFromTheSearch) {
  // The search names a 100x100 cover, but only the 400x400 address is served below: artwork
  // appears only if the size in the address was rewritten.
  server_.reply("GET", "/itunes/search", {.body = searchReply(server_.url("/img/cover/100x100bb.jpg"))});
  server_.reply("GET", "/img/cover/400x400bb.jpg", {.headers = {{"Content-Type", "image/png"}}, .body = png(0x20C040FF)});
  server_.reply("GET", "/lrclib/api/get", {.status = 404, .body = R"({"code":404,"name":"TrackNotFound"})"});
  // The first hit has no synced text and must be passed over for the second.
  server_.reply("GET", "/lrclib/api/search",
                {.body = R"([{"id":1,"syncedLyrics":null},{"id":2,"syncedLyrics":"[00:01.00]Rock\n[00:03.00]Roll"}])"});
  players_->setPlayers({player("rhythmbox", "Playing", "C++", "Rock & Roll", 10, 215.5)});
  auto data = make();
  data->start();
  ASSERT_TRUE(queue_.runUntil([&] { return *data->artwork && !data->lyrics->empty(); }));

  EXPECT_EQ(*data->accent, rgb(0x20, 0xC0, 0x40));
  EXPECT_EQ((*data->artwork)->width(), 20);
  EXPECT_EQ(*data->lyrics, (std::vector<LyricLine>{{1, "Rock"}, {3, "Roll"}}));

  auto search = requestsTo("/itunes/search");
  ASSERT_EQ(search.size(), 1u);
  // The term is artist, then title. The & and + of the names must be escaped, or & would start a
  // new parameter and + would be read as a space.
  EXPECT_EQ(search[0].query, "term=Rock%20%26%20Roll%20C%2B%2B&entity=song&limit=1");
  auto get = requestsTo("/lrclib/api/get");
  ASSERT_EQ(get.size(), 1u);
  // The length of 215.5 s is sent as a whole number, rounded to 216.
  EXPECT_EQ(get[0].query, "artist_name=Rock%20%26%20Roll&track_name=C%2B%2B&duration=216");
  EXPECT_EQ(get[0].header("User-Agent"), "Brimlet (https://brimlet.test)");
  auto lrcSearch = requestsTo("/lrclib/api/search");
  ASSERT_EQ(lrcSearch.size(), 1u);
  EXPECT_EQ(lrcSearch[0].query, "track_name=C%2B%2B&artist_name=Rock%20%26%20Roll");
}

TEST_F(MediaLookupTest, ResultsForATrackNoLongerCurrentAreDropped) {
  // Track A's search and lyrics hang until track B has taken over.
  server_.route("GET", "/itunes/search", [&](const Received& r) {
    if (r.query.find("Ancien") != std::string::npos) return Reply{.body = searchReply(server_.url("/img/a/100x100bb")), .stall = true};
    return Reply{.body = searchReply(server_.url("/img/b/100x100bb"))};
  });
  server_.reply("GET", "/img/a/400x400bb", {.body = png(0xE00000FF)});
  server_.reply("GET", "/img/b/400x400bb", {.body = png(0x0000E0FF)});
  server_.route("GET", "/lrclib/api/get", [&](const Received& r) {
    if (r.query.find("Ancien") != std::string::npos) return Reply{.body = R"({"syncedLyrics":"[00:01]A"})", .stall = true};
    return Reply{.body = R"({"syncedLyrics":"[00:01]B"})"};
  });
  players_->setPlayers({player("rhythmbox", "Playing", "Ancien", "X")});
  auto data = make();
  data->start();
  // The two are A's cover search and its exact lyrics lookup, both on their way before the track
  // changes.
  ASSERT_TRUE(queue_.runUntil([&] { return server_.stalledCount() == 2; }));

  players_->setPlayers({player("rhythmbox", "Playing", "Nouveau", "X")});
  queue_.advance(2s);
  drain();
  ASSERT_TRUE(queue_.runUntil([&] { return *data->artwork && !data->lyrics->empty(); }));
  EXPECT_EQ(data->lastArtKey(), "X|Nouveau");

  server_.releaseStalled();
  ASSERT_TRUE(queue_.runUntil([&] { return server_.stalledCount() == 0; }));
  queue_.runUntil([&] { return false; }, 0.3s);  // let late replies land
  EXPECT_EQ(*data->accent, rgb(0, 0, 0xE0));
  EXPECT_EQ(*data->lyrics, (std::vector<LyricLine>{{1, "B"}}));
  // The check that the track is still current comes before the cover is fetched, so A's image is
  // not asked for at all.
  EXPECT_TRUE(requestsTo("/img/a/400x400bb").empty()) << "a stale reply went on to the image";
}

TEST_F(MediaLookupTest, SearchQueriesRunInOrderUntilACoverLoads) {
  // The two song searches find nothing, the artist search names a cover that is not an image, and
  // the album search names a good one. The chain must go on both after an empty result and after a
  // cover that fails to decode.
  server_.route("GET", "/itunes/search", [&](const Received& r) {
    if (r.query.find("entity=album") != std::string::npos)
      return Reply{.body = searchReply(server_.url("/img/album/100x100bb.jpg"))};
    if (r.query.find("entity=musicArtist") != std::string::npos)
      return Reply{.body = searchReply(server_.url("/img/broken/100x100bb.jpg"))};
    return Reply{.body = R"({"resultCount":0,"results":[]})"};
  });
  server_.reply("GET", "/img/broken/400x400bb.jpg", {.body = "<html>not an image</html>"});
  server_.reply("GET", "/img/album/400x400bb.jpg", {.body = png(0xFFFFFFFF)});
  players_->setPlayers({player("rhythmbox", "Playing", "Titre", "Artiste")});
  auto data = make();
  data->start();
  ASSERT_TRUE(queue_.runUntil([&] { return bool(*data->artwork); }));
  std::vector<std::string> queries;
  for (auto& r : requestsTo("/itunes/search")) queries.push_back(r.query);
  EXPECT_EQ(queries, (std::vector<std::string>{
                         "term=Artiste%20Titre&entity=song&limit=1",
                         "term=Titre&entity=song&limit=1",
                         "term=Artiste&entity=musicArtist&attribute=artistTerm&limit=1",
                         "term=Artiste&entity=album&limit=1",
                     }));
  EXPECT_EQ(*data->accent, rgb(255, 255, 255));  // a light cover gives its grey
}

TEST_F(MediaLookupTest, PlayerCoverAddress) {
  struct Case {
    const char* name;
    Reply cover;
    bool artwork;
  };
  const Case cases[] = {
      {"served image", {.body = png(0x804020FF)}, true},
      {"error page: no artwork and no search", {.status = 404, .body = "<html>404</html>"}, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.reply("GET", "/cover.png", c.cover);
    auto spotify = player("spotify", "Playing", c.name, "Band");
    spotify.artUrl = server_.url("/cover.png");
    players_->setPlayers({spotify});
    auto data = make();
    data->start();
    // Requests of the earlier case are still in the log, so the wait is for the count to grow.
    auto covers = requestsTo("/cover.png").size();
    ASSERT_TRUE(queue_.runUntil([&] { return requestsTo("/cover.png").size() > covers; }));
    // A cover that should come gets up to 10 s; for one that should not, 0.3 s of waiting stands
    // for its absence.
    ASSERT_EQ(queue_.runUntil([&] { return bool(*data->artwork); }, c.artwork ? 10s : 0.3s), c.artwork);
    if (c.artwork) {
      EXPECT_EQ(*data->accent, rgb(0x80, 0x40, 0x20));
    }
    // A player that names a cover address settles the matter, even when the address answers 404.
    EXPECT_TRUE(requestsTo("/itunes/search").empty());
  }
}

TEST_F(MediaLookupTest, ExactLyricsLookupOutcomes) {
  struct Case {
    const char* name;
    Reply get;
    std::vector<LyricLine> expected;
    bool searched;
  };
  // A non-empty text ends the lookup even when no line can be read from it; an empty text or a
  // body that is not JSON falls back to the search, which answers with a line at 9 s.
  const Case cases[] = {
      {"synced text", {.body = R"({"syncedLyrics":"[00:02]Deux"})"}, {{2, "Deux"}}, false},
      {"text without a time tag ends the lookup", {.body = R"({"syncedLyrics":"pas de temps"})"}, {}, false},
      {"empty text leads to the search", {.body = R"({"syncedLyrics":""})"}, {{9, "Cherché"}}, true},
      {"not JSON leads to the search", {.status = 500, .body = "oops"}, {{9, "Cherché"}}, true},
  };
  int n = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.reply("GET", "/lrclib/api/get", c.get);
    server_.reply("GET", "/lrclib/api/search", {.body = R"([{"syncedLyrics":"[00:09]Cherché"}])"});
    // 215.49 rounds down to 215, where 215.5 gave 216 above. The counter makes each title new.
    players_->setPlayers({player("rhythmbox", "Playing", "Titre " + std::to_string(++n), "A", 0, 215.49)});
    auto searches = requestsTo("/lrclib/api/search").size();
    auto gets = requestsTo("/lrclib/api/get").size();
    auto data = make();
    data->start();
    ASSERT_TRUE(queue_.runUntil([&] { return requestsTo("/lrclib/api/get").size() > gets; }));
    EXPECT_NE(requestsTo("/lrclib/api/get").back().query.find("&duration=215"), std::string::npos);
    queue_.runUntil([&] { return !data->lyrics->empty(); }, c.expected.empty() ? 0.3s : 10s);
    // A moment more, so that a search that should not happen has time to reach the server before
    // it is counted.
    queue_.runUntil([&] { return false; }, 0.1s);
    EXPECT_EQ(*data->lyrics, c.expected);
    EXPECT_EQ(requestsTo("/lrclib/api/search").size() > searches, c.searched);
  }
}

TEST_F(MediaLookupTest, ServiceProbes) {
  server_.reply("HEAD", "/party", {.status = 200});
  server_.reply("HEAD", "/drop", {.status = 404});
  server_.reply("HEAD", "/cast", {.status = 503});
  auto data = make();
  data->start();
  // /cast is probed last, so its request shows that the first two probes are over.
  ASSERT_TRUE(queue_.runUntil([&] { return requestsTo("/cast").size() == 1; }));
  ASSERT_TRUE(queue_.runUntil([&] { return data->services->party; }));
  // A 404 still counts as up, since the server answered; the 503 counts as down.
  EXPECT_EQ(*data->services, (ServicesInfo{true, true, false}));
  for (auto& r : server_.received()) EXPECT_EQ(r.method, "HEAD");
}

TEST_F(MediaLookupTest, AStalledServiceIsDown) {
  server_.reply("HEAD", "/party", {.status = 200, .stall = true});
  server_.reply("HEAD", "/drop", {.status = 200});
  server_.reply("HEAD", "/cast", {.status = 200});
  auto data = make();
  int published = 0;
  // Counts publications; the results must come out once, with the three probes done, and not one
  // by one.
  auto sub = data->services.observe([&](auto&) { ++published; });
  data->start();
  ASSERT_TRUE(queue_.runUntil([&] { return server_.stalledCount() == 1; }));
  // Stays just short of the 4 s limit, while /party still holds up the probe of /drop.
  queue_.advance(3.9s);
  queue_.runUntil([&] { return false; }, 0.1s);
  EXPECT_EQ(requestsTo("/drop").size(), 0u) << "the probes run one after another";
  queue_.advance(0.2s);  // the probe's 4 s without an answer
  ASSERT_TRUE(queue_.runUntil([&] { return published == 1; }));
  EXPECT_EQ(*data->services, (ServicesInfo{false, true, true}));
}

}  // namespace
}  // namespace brim
