// The nearby transfer's rules, over a link the test plays.
#include "files/MPCManager.h"

#include "base/GlibHandles.h"
#include "base/ManualQueue.h"
#include "support/Scratch.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>

namespace brim {
namespace {
// Its own names: its Phase and Kind are not those of the tests compiled with it.
namespace mpc {

namespace fs = std::filesystem;
using Kind = MPCManager::Phase::Kind;
using Phase = MPCManager::Phase;

// m is built on link and downloads, so both are declared before it; the main queue is in place
// before either manager or link is used.
struct Nearby : ::testing::Test {
  ManualQueue queue;
  ScopedMainQueue scoped{queue};
  test::Scratch scratch;
  std::string downloads = scratch / "Downloads";
  FakeNearbyLink link;
  MPCManager m{link, std::string("atelier"), MPCManager::Options{.downloads = downloads}};

  void SetUp() override { fs::create_directories(downloads); }
  // The manager publishes its phase through the main queue, so a test calls this before it reads
  // the phase.
  void settle() { queue.runPending(); }
  // A temporary file as the link leaves it in the receive folder.
  std::string arrived(const std::string& bytes) {
    // Static, so a name does not come back within one run, whichever test asks.
    static int n = 0;
    return scratch.write("Downloads/.incoming-" + std::to_string(++n), bytes);
  }
  // Sends, then brings one peer to connected.
  void sendingConnected(NearbyPeerId peer) {
    m.send("file://" + scratch.write("dossier/rapport.pdf", "pdf"), "AB12CD");
    settle();
    // The order matters: the invitation makes the manager accept the peer, and the connection of
    // that accepted peer starts the file.
    link.onInvitation(peer, "autre");
    link.onPeerState(peer, NearbyPeerState::connected);
    settle();
  }
};

// A code of six letters and digits, other than code, whose hint is (or, with
// same false, is not) code's.
std::string anotherCode(const std::string& code, bool same) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // Tries ZZAAAA, ZZBAAA and so on, writing i in base 36 with the lowest digit first: 37 is 1 + 1
  // × 36, which gives ZZBBAA. The loop has no limit of its own, but there are 36^4 = 1,679,616
  // candidates for 4,096 hints, so a match of either sort turns up early.
  for (int i = 0;; ++i) {
    std::string other = "ZZ";
    for (int n = i, k = 0; k < 4; ++k, n /= 36) other += kAlphabet[n % 36];
    if (other != code && (nearby_code::advertised(other) == nearby_code::advertised(code)) == same) return other;
  }
}

TEST_F(Nearby, SendAdvertisesAHintOfTheCodeAndEndsWaiting) {
  m.send("file://" + scratch.write("a.txt", "a"), "AB12CD");
  settle();
  EXPECT_EQ(m.phase.get(), Phase::of(Kind::waiting));
  ASSERT_TRUE(link.advertising);
  EXPECT_EQ(link.advertising->displayName, "atelier");
  EXPECT_EQ(link.advertising->code, "AB12CD");  // kept on the device, to check proofs
  for (const auto& [key, value] : link.advertising->info) EXPECT_EQ(value.find("AB12CD"), std::string::npos) << key;
  // One entry of three hex digits, nothing random: a second send shows nothing new.
  ASSERT_EQ(link.advertising->info.size(), 1u);
  const std::string hint = link.advertising->info.at("code");
  EXPECT_EQ(hint.size(), 3u);
  EXPECT_EQ(hint.find_first_not_of("0123456789abcdef"), std::string::npos) << hint;
  // Computing it again gives the same entry, so the hint depends on the code alone.
  EXPECT_EQ(nearby_code::advertised("AB12CD"), link.advertising->info);
  EXPECT_TRUE(nearby_code::matches(link.advertising->info, "AB12CD"));
  // It cannot tell the code from another of the same hint; it tells another hint's.
  EXPECT_TRUE(nearby_code::matches(link.advertising->info, anotherCode("AB12CD", true)));
  EXPECT_FALSE(nearby_code::matches(link.advertising->info, anotherCode("AB12CD", false)));
}

TEST(NearbyCode, HintsSpreadCodesEvenlyOverTwelveBits) {
  // 102,400 codes: 25 a hint on average.
  std::map<std::string, int> perHint;
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // A fixed seed, and an engine whose output the C++ standard defines, so each run draws the same
  // codes and the bounds below cannot fail by chance.
  std::mt19937 random(7);
  for (int i = 0; i < 4096 * 25; ++i) {
    std::string code;
    for (int k = 0; k < 6; ++k) code += kAlphabet[random() % 36];
    ++perHint[nearby_code::advertised(code).at("code")];
  }
  // Three hex digits give 16^3 = 4,096 hints, and every one of them must occur.
  EXPECT_EQ(perHint.size(), 4096u);
  auto [fewest, most] = std::minmax_element(perHint.begin(), perHint.end(),
                                            [](const auto& a, const auto& b) { return a.second < b.second; });
  // Around 25 by chance alone, 4 or fewer comes once in millions of hints, 60 or more never.
  EXPECT_GT(fewest->second, 4);
  EXPECT_LT(most->second, 60);
  std::printf("codes per hint: %d to %d\n", fewest->second, most->second);
}

TEST_F(Nearby, ReceiveBrowsesIntoDownloadsAndEndsWaiting) {
  m.receive("AB12CD");
  settle();
  EXPECT_EQ(m.phase.get(), Phase::of(Kind::waiting));
  EXPECT_EQ(link.browsingInto, downloads);
  // 104,857,600 bytes, used when the options set no limit.
  EXPECT_EQ(link.maxBytes, 100 * 1024 * 1024);  // the web drop's default

  FakeNearbyLink other;
  // A second manager on its own link, so its smaller limit cannot be confused with the default
  // one.
  MPCManager capped{other, std::nullopt, MPCManager::Options{.downloads = downloads, .maxBytes = 4096}};
  capped.receive("AB12CD");
  EXPECT_EQ(other.maxBytes, 4096);
  // Receiving browses and does not advertise, so nothing about the code is shown to others.
  EXPECT_FALSE(link.advertising);
}

TEST_F(Nearby, OnlyTheAdvertiserOfTheSameCodeIsInvited) {
  struct Case {
    const char* name;
    NearbyInfo info;
    bool invited;
  };
  const auto mine = nearby_code::advertised("AB12CD");
  auto capitals = mine;
  for (char& c : capitals["code"]) c = char(std::toupper(static_cast<unsigned char>(c)));
  const Case cases[] = {
      {"same code", mine, true},
      // Only the key exchange tells these apart.
      {"another code of the same hint", nearby_code::advertised(anotherCode("AB12CD", true)), true},
      {"another code", nearby_code::advertised(anotherCode("AB12CD", false)), false},
      {"no info", {}, false},
      {"no code entry", {{"hint", mine.at("code")}}, false},
      {"the code in clear", {{"code", "AB12CD"}}, false},
      {"the hint with more after it", {{"code", mine.at("code") + "0"}}, false},
      {"an earlier copy's salted digest",
       {{"salt", "000102030405060708090a0b0c0d0e0f"}, {"code", "6a1c0f6f9d9f2f43c8cbd2b7a1d5f3e4"}}, false},
  };
  m.receive("AB12CD");
  settle();
  // Each case is a new peer, so no result can come from one met before.
  NearbyPeerId peer = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // invited keeps growing over the cases, so the check is on the difference.
    const auto before = link.invited.size();
    link.onFoundPeer(++peer, "pair", c.info);
    settle();
    ASSERT_EQ(link.invited.size(), before + (c.invited ? 1 : 0));
    if (c.invited) {
      EXPECT_EQ(link.invited.back().peer, peer);
      EXPECT_EQ(link.invited.back().code, "AB12CD");
      // The invitation carries the full code along with a limit of 30 seconds; the hint alone has
      // merely picked the peer.
      EXPECT_EQ(link.invited.back().timeout, Seconds(30));
      EXPECT_EQ(m.phase.get(), Phase::of(Kind::connecting));
    }
  }
  // Browsing goes on: a further advertiser of the code is invited too.
  link.onFoundPeer(++peer, "pair", nearby_code::advertised("AB12CD"));
  // Two from the table, the same code and the other code with its hint, and this one. No settle()
  // is needed: the invitation goes out within the callback.
  EXPECT_EQ(link.invited.size(), 3u);
}

TEST_F(Nearby, TheSenderAcceptsOnePeerPerSendAndSendsItTheFile) {
  sendingConnected(7);
  EXPECT_EQ(link.accepted, std::vector<NearbyPeerId>{7});
  ASSERT_EQ(link.sent.size(), 1u);
  EXPECT_EQ(link.sent[0].peer, 7u);
  // The link gets the full path to read from, but the other device is told just the last part of
  // it.
  EXPECT_EQ(link.sent[0].path, scratch / "dossier/rapport.pdf");
  EXPECT_EQ(link.sent[0].name, "rapport.pdf");

  // A second device that knows the code gets nothing from this send.
  link.onInvitation(8, "intrus");
  // Even a connected state for the declined peer must not start a second transfer.
  link.onPeerState(8, NearbyPeerState::connected);
  settle();
  EXPECT_EQ(link.declined, std::vector<NearbyPeerId>{8});
  EXPECT_EQ(link.sent.size(), 1u);

  link.onProgress(7, 0.5);
  settle();
  EXPECT_EQ(m.phase.get(), Phase::transferring(0.5));
  link.onSendFinished(7, true);
  settle();
  EXPECT_EQ(m.phase.get(), Phase::done("Envoyé ✓"));

  // A new send accepts a new peer.
  sendingConnected(9);
  // The fake link keeps its lists across sends, so 7 is still there; accepting 9 shows that the
  // place is free again after a new send.
  EXPECT_EQ(link.accepted, (std::vector<NearbyPeerId>{7, 9}));
  EXPECT_EQ(link.sent.size(), 2u);
}

TEST_F(Nearby, AFailedSendFailsAndInvitationsAfterResetAreDeclined) {
  sendingConnected(3);
  link.onSendFinished(3, false);
  settle();
  EXPECT_EQ(m.phase.get(), Phase::of(Kind::failed));
  // Sending and failing may have disconnected already, so reset() is measured against the count at
  // this point.
  const int disconnects = link.disconnects;
  m.reset();
  settle();
  EXPECT_EQ(m.phase.get(), Phase::of(Kind::idle));
  EXPECT_FALSE(link.advertising);
  EXPECT_EQ(link.disconnects, disconnects + 1);
  // The decline is immediate, so the list can be read without settle().
  link.onInvitation(4, "tard");
  EXPECT_EQ(link.declined, std::vector<NearbyPeerId>{4});
}

TEST_F(Nearby, ADisconnectedPeerBringsIdleUnlessATransferRanOrEnded) {
  struct Case {
    const char* name;
    // Brings the manager from waiting to the state of the case. These functions act on the
    // fixture's link, with peer 1 throughout.
    std::function<void()> bringTo;
    Phase after;
  };
  const Case cases[] = {
      {"waiting", [] {}, Phase::of(Kind::idle)},
      {"connecting", [&] { link.onInvitation(1, "p"); }, Phase::of(Kind::idle)},
      {"failed", [&] { link.onSendFinished(1, false); }, Phase::of(Kind::idle)},
      {"transferring", [&] { link.onProgress(1, 0.25); }, Phase::transferring(0.25)},
      {"done", [&] { link.onSendFinished(1, true); }, Phase::done("Envoyé ✓")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new send starts each case afresh, including the one that follows a failed or finished
    // transfer.
    m.send("file://" + scratch.write("a.txt", "a"), "AB12CD");
    c.bringTo();
    // The drop comes before the phase above was published.
    link.onPeerState(1, NearbyPeerState::notConnected);
    settle();
    // A dropped peer must not erase progress or a result: those two phases stay, while waiting,
    // connecting and failed fall back to idle.
    EXPECT_EQ(m.phase.get(), c.after);
  }
}

TEST_F(Nearby, AReceivedFileLandsUnderItsLastNameBesideWhatIsThere) {
  fs::create_directories(downloads + "/dossier.bin");  // a folder of the name a file gets
  struct Case {
    const char* sent;
    const char* landsAs;
  };
  // The cases build on each other: the first puts é.bin in place, which makes the second take "é
  // (2).bin". In the last, U+202E would make the rest of the name display backwards, as
  // "factureexe.txt", and so hide that it is an .exe; the character is removed.
  const Case cases[] = {
      {"../../x/é.bin", "é.bin"},
      {"é.bin", "é (2).bin"},
      {"dossier.bin", "dossier (2).bin"},
      {"facture\u202etxt.exe", "facturetxt.exe"},
  };
  m.receive("AB12CD");
  NearbyPeerId peer = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    // The sent name is part of the content, so each case has its own bytes and a file that landed
    // in the wrong place would show. The leading NUL checks that the content is not treated as
    // text.
    const std::string bytes = std::string("\0\1", 2) + c.sent;
    link.onFinishReceiving(++peer, c.sent, arrived(bytes));
    ASSERT_TRUE(queue.runUntil([&] { return m.phase->kind == Kind::done; }));
    EXPECT_EQ(m.phase.get(), Phase::done("Reçu dans Téléchargements ✓"));
    EXPECT_EQ(test::readFile(downloads + "/" + c.landsAs), bytes);
    // GLib builds the expected URL, so the space and the é are percent-encoded by its rules.
    GCharPtr url(g_filename_to_uri((downloads + "/" + c.landsAs).c_str(), nullptr, nullptr));
    EXPECT_EQ(m.lastReceivedURL.get(), std::string(url.get()));
    // Without this the next wait would end at once on the done of this case.
    m.phase = Phase::of(Kind::waiting);
  }
  // The folder must survive: a file of the same name may neither replace it nor land inside it.
  EXPECT_TRUE(fs::is_directory(downloads + "/dossier.bin"));
}

TEST_F(Nearby, ABadNameOrNoFileFailsAndLeavesNothing) {
  struct Case {
    const char* name;
    std::string sent;
    bool withFile;
  };
  // Each name is judged by its last part, so "a/.." counts as "..". 256 bytes is one more than the
  // 255 that Linux file systems usually allow. The name of invisible characters is empty once they
  // are removed. The NUL needs an explicit length, or the string would end at "a".
  const Case cases[] = {
      {"empty", "", true},     {"dot", ".", true},           {"dot dot", "a/..", true},
      {"nul", std::string("a\0b", 3), true}, {"too long", std::string(256, 'x'), true},
      {"invisible characters only", "x/\u202e\u2066", true},
      {"no file", "ok.bin", false},
  };
  m.receive("AB12CD");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts away the failure of the case before, which would otherwise satisfy the wait below.
    m.phase = Phase::of(Kind::waiting);
    link.onFinishReceiving(1, c.sent, c.withFile ? std::optional(arrived("x")) : std::nullopt);
    ASSERT_TRUE(queue.runUntil([&] { return m.phase->kind == Kind::failed; }));
    // The temporary file lies in this folder too, so an empty folder shows that it was deleted
    // along with the refused name.
    EXPECT_TRUE(fs::is_empty(downloads));
  }
}

// What counts is whether the manager has committed itself to a peer. A sender has once it accepts
// one; a receiver that is merely connecting has not, since the hint that led it there proves
// nothing, and it stops until data flows.
TEST_F(Nearby, TooManyFailedProofsEndTheWaitAndSaySoButNotATransferUnderWay) {
  struct Case {
    const char* name;
    bool sending;
    std::function<void()> bringTo;
    Phase after;
    std::optional<std::string> notice;
  };
  const Case cases[] = {
      {"sending, waiting", true, [] {}, Phase::of(Kind::failed),
       "Trop de codes faux : envoi arrêté, recommence avec un nouveau code"},
      {"sending, a peer accepted", true, [&] { link.onInvitation(1, "p"); }, Phase::of(Kind::connecting),
       std::nullopt},
      {"receiving, waiting", false, [] {}, Phase::of(Kind::failed),
       "Trop de codes faux : réception arrêtée, recommence avec un nouveau code"},
      {"receiving, connecting", false, [&] { link.onFoundPeer(1, "p", nearby_code::advertised("AB12CD")); },
       Phase::of(Kind::failed), "Trop de codes faux : réception arrêtée, recommence avec un nouveau code"},
      {"receiving, transferring", false, [&] { link.onProgress(1, 0.5); }, Phase::transferring(0.5),
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The manager is the same for all cases, so starting again must also clear the notice left by
    // the one before: the second and fifth cases expect none.
    if (c.sending)
      m.send("file://" + scratch.write("a.txt", "a"), "AB12CD");
    else
      m.receive("AB12CD");
    c.bringTo();
    link.onProofLimit();
    settle();
    EXPECT_EQ(m.phase.get(), c.after);
    EXPECT_EQ(m.notice.get(), c.notice);
    if (c.notice) {
      // Over: nobody else is let in, nor invited.
      const auto declined = link.declined.size();
      const auto invited = link.invited.size();
      // Peer 9 comes with a matching hint, so it is the ended wait that keeps it out and not its
      // code.
      link.onInvitation(9, "tard");
      link.onFoundPeer(9, "tard", nearby_code::advertised("AB12CD"));
      EXPECT_EQ(link.declined.size(), declined + 1);
      EXPECT_EQ(link.invited.size(), invited);
    }
  }
  m.reset();
  settle();
  EXPECT_EQ(m.notice.get(), std::nullopt);
}

TEST_F(Nearby, DisplayNames) {
  struct Case {
    const char* name;
    std::optional<std::string> host;
    std::string expected;
  };
  // Display names have two limits, 60 characters and 63 bytes. Seventy letters a are cut to 60 by
  // the first; accents reach the second well before that.
  const std::string e = "é";  // two bytes
  std::string sixtyAccents;
  for (int i = 0; i < 60; ++i) sixtyAccents += e;
  const Case cases[] = {
      {"none: the machine's name", std::nullopt, MPCManager::displayName(MPCManager::machineName())},
      {"empty: the machine's name", std::string(), MPCManager::displayName(MPCManager::machineName())},
      {"short", std::string("atelier"), "atelier"},
      {"70 characters", std::string(70, 'a'), std::string(60, 'a')},
      {"60 characters in 120 bytes", sixtyAccents + "zz", sixtyAccents.substr(0, 62)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string got = MPCManager::displayName(c.host);
    EXPECT_EQ(got, c.expected);
    // 63 bytes would cut the 32nd é in half, so the name ends after 31 of them, at 62 bytes.
    EXPECT_LE(got.size(), 63u);
  }
}

TEST_F(Nearby, TheMachinesNameIsItsPrettyNameElseItsHostName) {
  test::Scratch dir;
  struct Case {
    const char* name;
    // The content of a file of KEY=value lines, quoted as in a shell.
    std::optional<std::string> machineInfo;  // none: no file
    std::string expected;
  };
  const std::string host = g_get_host_name();
  // In the first case the file holds \" inside double quotes, which must come out as a plain
  // quote. The key has to match from the start of its line, so one that merely ends in
  // PRETTY_HOSTNAME does not count.
  const Case cases[] = {
      {"double quotes", "ICON_NAME=computer-laptop\nPRETTY_HOSTNAME=\"Portable de L\u00e9a \\\"bis\\\"\"\nCHASSIS=laptop\n",
       "Portable de L\u00e9a \"bis\""},
      {"single quotes", "PRETTY_HOSTNAME='Atelier'\n", "Atelier"},
      {"bare, last line without its end", "PRETTY_HOSTNAME=atelier-2", "atelier-2"},
      {"no pretty name", "CHASSIS=desktop\n", host},
      {"an empty one", "PRETTY_HOSTNAME=\"\"\n", host},
      {"a key that only ends like it", "NOT_PRETTY_HOSTNAME=x\n", host},
      {"no file", std::nullopt, host},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new file name for each case, so the case without a file cannot read one left by another.
    std::string path = dir / ("machine-info-" + std::to_string(++i));
    // write() takes a name relative to the directory, so the directory and the slash after it are
    // cut off.
    if (c.machineInfo) dir.write(path.substr(dir.path().string().size() + 1), *c.machineInfo);
    EXPECT_EQ(MPCManager::machineName(path), c.expected);
  }
  // An empty host name would let the fallback cases pass without showing anything.
  EXPECT_FALSE(host.empty());
}

}  // namespace mpc
}  // namespace
}  // namespace brim
