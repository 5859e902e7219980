// The nearby transfer between two real processes (brimlet-nearby), over TLS
// on the loopback network. Discovery is an avahi-daemon of the test's own
// where the launcher could start one (BRIMLET_NEARBY_DISCOVERY=avahi), else
// advertisements as files in a shared folder.
#include "files/NearbyPeers.h"
#include "files/TransferCode.h"
#include "platform/CPace.h"

#include <cstring>

namespace brim {
namespace {

namespace fs = std::filesystem;
using test::NearbyProcesses;
using test::randomBytes;

TEST_F(NearbyProcesses, FiveMegabytesArriveByteExact) {
  const std::string bytes = randomBytes(5 * 1000 * 1000);
  auto file = scratch.write("out/photos.tar", bytes);
  auto send = sender(file, "AB12CD");
  ASSERT_TRUE(send->waitFor("waiting"));
  auto take = receiver(scratch / "dl", "AB12CD");
  ASSERT_TRUE(take->waitFor("done Reçu dans Téléchargements ✓")) << take->all();
  ASSERT_TRUE(send->waitFor("done Envoyé ✓")) << send->all();
  EXPECT_EQ(test::readFile(scratch / "dl/photos.tar"), bytes);
  GCharPtr url(g_filename_to_uri((scratch / "dl/photos.tar").c_str(), nullptr, nullptr));
  EXPECT_EQ(take->line("received "), url.get());
  // Only the file came: no temporary file stays beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch / "dl"), fs::directory_iterator()), 1);
}

TEST_F(NearbyProcesses, ASendWithoutCodeMakesOneThatAReceiverTakes) {
  auto a = common("");
  a.insert(a.end(), {"--stay", "send", scratch.write("out/lettre.txt", "chère amie")});
  test::Tool send(a);
  ASSERT_TRUE(send.waitFor("waiting")) << send.all();
  const std::string code = send.line("code ");
  ASSERT_TRUE(TransferCode::isWellFormed(code)) << send.all();
  auto take = receiver(scratch / "dl", code);
  ASSERT_TRUE(take->waitFor("done Reçu dans Téléchargements ✓")) << take->all();
  ASSERT_TRUE(send.waitFor("done Envoyé ✓")) << send.all();
  EXPECT_EQ(test::readFile(scratch / "dl/lettre.txt"), "chère amie");
}

// Runs brimlet-nearby with args to its end: its exit status, what it
// printed and what it said on its error output.
struct ToolRun {
  int status = -1;
  std::string out, err;
};
ToolRun runToEnd(const std::vector<std::string>& args) {
  // timeout: a tool that would start waiting ends in a failed test, not a hung one.
  std::vector<std::string> all = {"timeout", std::to_string(test::kWait.count()), brim::paths::kBrimletNearby};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : all) argv.push_back(s.data());
  argv.push_back(nullptr);
  ToolRun r;
  gchar *out = nullptr, *err = nullptr;
  gint wait = 0;
  if (g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err, &wait, nullptr)) {
    r.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
    r.out = out;
    r.err = err;
  }
  g_free(out);
  g_free(err);
  return r;
}

TEST_F(NearbyProcesses, ACodeNotMadeOfSixCharactersOfTheAlphabetIsRefused) {
  const std::string file = scratch.write("a.txt", "bonjour");
  const std::string codes[] = {"1234", "AB12C", "AB12CDE", "ab12cd", "AB 2CD", "\xc3\x89" "B12CD", ""};
  for (const auto& code : codes) {
    for (const bool sending : {true, false}) {
      SCOPED_TRACE((sending ? "send " : "receive ") + code);
      auto args = common(sending ? "" : scratch / "dl");
      if (sending)
        args.insert(args.end(), {"send", file, code});
      else
        args.insert(args.end(), {"receive", code});
      const ToolRun r = runToEnd(args);
      EXPECT_EQ(r.status, 3) << r.out << r.err;
      EXPECT_EQ(r.out, "");  // never waited, advertised or browsed
      EXPECT_NE(r.err.find("code refused: a code is six characters, each A to Z or 0 to 9"), std::string::npos)
          << r.err;
    }
  }
}

TEST_F(NearbyProcesses, AWrongCodeIsNeverInvited) {
  auto send = sender(scratch.write("a.txt", "bonjour"), "AB12CD");
  ASSERT_TRUE(send->waitFor("waiting"));
  auto wrong = receiver(scratch / "wrong", "AB12CE");
  ASSERT_TRUE(wrong->waitFor("found")) << wrong->all();  // it heard the sender and let it be
  auto right = receiver(scratch / "right", "AB12CD");
  ASSERT_TRUE(right->waitFor("done Reçu dans Téléchargements ✓")) << right->all();
  ASSERT_TRUE(send->waitFor("done Envoyé ✓"));
  // The sender takes one peer per send: had the wrong one come in, the right one would have been declined.
  EXPECT_EQ(send->count("connecting"), 1) << send->all();
  EXPECT_EQ(wrong->count("connecting"), 0) << wrong->all();
  EXPECT_TRUE(fs::is_empty(scratch / "wrong"));
  EXPECT_EQ(test::readFile(scratch / "right/a.txt"), "bonjour");
}

// Connects to the sender (under TLS, with a certificate of its own), says
// hello and ends its side; what the sender says back. A sender waiting for
// more sees the end at once rather than at its stall limit.
std::string intrude(int port, const std::string& hello, bool tls) {
  auto certificate = test::selfSignedCertificate();
  auto c = test::tlsConnect(port, certificate.get(), tls);
  if (!c.tcp) return "no connection";
  test::writeAll(c.io(), hello);
  test::endWriting(c);
  return test::readToEnd(c.io());
}

TEST_F(NearbyProcesses, AnUninvitedPeerIsRefusedAndASecondPeerGetsNothing) {
  auto send = sender(scratch.write("secret.txt", "pour toi seul"), "AB12CD");
  ASSERT_TRUE(send->waitFor("waiting"));
  const int port = advertisement().port;
  ASSERT_NE(port, 0);
  struct Case {
    const char* name;
    std::string hello;
    bool tls;
    // What the sender says back before it closes: nothing, or its share and
    // confirmation, which show a peer without the code only that its one
    // guess was wrong.
    std::size_t answer;
  };
  const Case cases[] = {
      {"the earlier protocol's proof", "VDR1" + std::string(32, 'x'), true, 0},
      {"the code itself, as a share", "VDR2AB12CD" + std::string(42, ' '), true, 64},
      {"a share that is no point", "VDR2" + std::string(48, '\xff'), true, 0},
      {"no proof", "", true, 0},
      {"no TLS", "VDR2" + std::string(48, 'x'), false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(intrude(port, c.hello, c.tls).size(), c.answer);  // then closed
  }
  {
    SCOPED_TRACE("a guessed code, played to the end");
    auto certificate = test::selfSignedCertificate();
    auto c = test::tlsConnect(port, certificate.get());
    ASSERT_TRUE(c.tcp);
    const std::string sid = CPace::newSessionId();
    const std::string advertiserDer =
        test::derOf(g_tls_connection_get_peer_certificate(G_TLS_CONNECTION(c.tls.get())));
    CPace guess(CPace::Role::initiator, "AB12CE", sid,
                test::sha256(advertiserDer) + test::sha256(test::derOf(certificate.get())));
    ASSERT_TRUE(test::writeAll(c.io(), "VDR2" + sid + std::string(reinterpret_cast<const char*>(guess.share().data()),
                                                                   CPace::kShareBytes)));
    const std::string reply = test::readUpTo(c.io(), 64);
    ASSERT_EQ(reply.size(), 64u);
    CPace::Share theirs{};
    CPace::Confirmation confirmation{};
    std::memcpy(theirs.data(), reply.data(), 32);
    std::memcpy(confirmation.data(), reply.data() + 32, 32);
    ASSERT_TRUE(guess.receive(theirs));
    EXPECT_FALSE(guess.confirms(confirmation));
    const auto mine = guess.confirmation();
    test::writeAll(c.io(), std::string(reinterpret_cast<const char*>(mine.data()), mine.size()));
    EXPECT_EQ(test::readToEnd(c.io()), "");  // no "A", no file
  }
  // The sender never reported them: its one peer is still free for the right device.
  auto right = receiver(scratch / "right", "AB12CD");
  ASSERT_TRUE(right->waitFor("done Reçu dans Téléchargements ✓")) << right->all();
  EXPECT_EQ(test::readFile(scratch / "right/secret.txt"), "pour toi seul");
  ASSERT_TRUE(send->waitFor("done Envoyé ✓")) << send->all();

  // A second device with the right code is declined: one peer per send.
  auto second = receiver(scratch / "second", "AB12CD");
  ASSERT_TRUE(second->waitFor("connecting")) << second->all();
  ASSERT_TRUE(second->waitFor("idle")) << second->all();
  EXPECT_TRUE(fs::is_empty(scratch / "second"));
  EXPECT_EQ(send->count("connecting"), 1) << send->all();
}

TEST_F(NearbyProcesses, ATakenNameGivesTheNextFreeOne) {
  const std::string dl = scratch / "dl";
  fs::create_directories(dl);
  scratch.write("dl/notes.txt", "déjà là");
  auto outside = scratch.write("outside.txt", "hors d'atteinte");
  fs::create_symlink(outside, dl + "/notes (2).txt");
  auto send = sender(scratch.write("out/notes.txt", "nouvelles"), "AB12CD");
  ASSERT_TRUE(send->waitFor("waiting"));
  auto take = receiver(dl, "AB12CD");
  ASSERT_TRUE(take->waitFor("done Reçu dans Téléchargements ✓")) << take->all();
  EXPECT_EQ(test::readFile(dl + "/notes (3).txt"), "nouvelles");
  EXPECT_EQ(test::readFile(dl + "/notes.txt"), "déjà là");
  EXPECT_EQ(test::readFile(outside), "hors d'atteinte");
  EXPECT_TRUE(fs::is_symlink(dl + "/notes (2).txt"));
}

TEST_F(NearbyProcesses, ANameWithARightToLeftOverrideArrivesAsItReads) {
  // Shown as "factureexe.txt", it would open as a program.
  auto send = sender(scratch.write("out/facture\u202etxt.exe", "MZ"), "AB12CD");
  ASSERT_TRUE(send->waitFor("waiting"));
  auto take = receiver(scratch / "dl", "AB12CD");
  ASSERT_TRUE(take->waitFor("done Reçu dans Téléchargements ✓")) << take->all();
  EXPECT_EQ(test::readFile(scratch / "dl/facturetxt.exe"), "MZ");
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch / "dl"), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace brim
