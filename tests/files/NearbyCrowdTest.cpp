// The nearby transfer among many strangers at once: connections that hold
// a sender's places, guessers on either side, and a flood of copied
// advertisements; each time the right device is a real brimlet-nearby
// process.
#include "files/NearbyPeers.h"
#include "platform/CPace.h"

#include <cstring>

namespace brim {
namespace {
// Its own names: the files of this test program are compiled as one.
namespace crowd {

namespace fs = std::filesystem;
using test::FakeAdvertiser;
using test::NearbyProcesses;
using test::readToEnd;
using test::readUpTo;
using test::writeAll;

constexpr const char* kCode = "AB12CD";
constexpr std::size_t kHelloBytes = 4 + CPace::kSessionIdBytes + CPace::kShareBytes;
constexpr const char* kSendingStopped =
    "notice Trop de codes faux : envoi arrêté, recommence avec un nouveau code";
constexpr const char* kReceivingStopped =
    "notice Trop de codes faux : réception arrêtée, recommence avec un nouveau code";

template <std::size_t N>
std::string asString(const std::array<unsigned char, N>& a) {
  return std::string(reinterpret_cast<const char*>(a.data()), N);
}

// Waits (real processes work on it) until pred holds; whether it did.
template <class P>
bool eventually(P pred) {
  const auto end = test::Clock::now() + test::kWait;
  while (!pred()) {
    if (test::Clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST_F(NearbyProcesses, FourStrangersThatHoldTheSendersPlacesDoNotKeepTheRightDeviceOut) {
  auto send = sender(scratch.write("a.txt", "bonjour"), kCode);
  ASSERT_TRUE(send->waitFor("waiting"));
  const int port = advertisement().port;
  ASSERT_NE(port, 0);
  auto certificate = test::selfSignedCertificate();
  // Each takes a place and says nothing, over TLS or not even that, and
  // takes one again as soon as the sender closes on it. In their first
  // round all four shake hands: then the test knows they hold every place.
  std::atomic<bool> stop{false};
  std::atomic<int> held{0}, connections{0};
  std::vector<std::thread> strangers;
  for (int i = 0; i < 4; ++i)
    strangers.emplace_back([&, i] {
      for (int round = 0; !stop; ++round) {
        const bool tls = round == 0 || (round + i) % 2 == 0;
        auto c = test::tlsConnect(port, certificate.get(), tls);
        if (!c.tcp) {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the sender went
          continue;
        }
        ++connections;
        if (round == 0) ++held;
        readToEnd(c.io());
      }
    });
  ASSERT_TRUE(eventually([&] { return held == 4; }));
  auto take = receiver(scratch / "dl", kCode);
  EXPECT_TRUE(take->waitFor("done Reçu dans Téléchargements ✓")) << take->all();
  EXPECT_EQ(test::readFile(scratch / "dl/a.txt"), "bonjour");
  EXPECT_TRUE(send->waitFor("done Envoyé ✓")) << send->all();
  EXPECT_EQ(send->count("connecting"), 1) << send->all();
  std::printf("the strangers connected %d times\n", connections.load());
  stop = true;
  send->signal(SIGTERM);  // their connections end with it
  for (auto& t : strangers) t.join();
}

// How a stranger's guess of the code went.
enum class Guess { answered, unanswered, noConnection };

// Plays the inviter's side to the end with a wrong code: the sender answers
// a guess with its share and its confirmation, against which the one code
// the guess stood for can be tested.
Guess guess(int port, GTlsCertificate* certificate, const std::string& code) {
  auto c = test::tlsConnect(port, certificate);
  if (!c.tcp) return Guess::noConnection;
  const std::string advertiserDer = test::derOf(g_tls_connection_get_peer_certificate(G_TLS_CONNECTION(c.tls.get())));
  const std::string sid = CPace::newSessionId();
  CPace pace(CPace::Role::initiator, code, sid, test::sha256(advertiserDer) + test::sha256(test::derOf(certificate)));
  if (!writeAll(c.io(), "VDR2" + sid + asString(pace.share()))) return Guess::unanswered;
  const std::string reply = readUpTo(c.io(), CPace::kShareBytes + CPace::kConfirmationBytes);
  if (reply.size() != CPace::kShareBytes + CPace::kConfirmationBytes) return Guess::unanswered;
  CPace::Share theirs{};
  CPace::Confirmation confirmation{};
  std::memcpy(theirs.data(), reply.data(), theirs.size());
  std::memcpy(confirmation.data(), reply.data() + theirs.size(), confirmation.size());
  EXPECT_TRUE(pace.receive(theirs));
  EXPECT_FALSE(pace.confirms(confirmation));  // the guess was wrong, and it knows
  writeAll(c.io(), asString(pace.confirmation()));
  readToEnd(c.io());
  return Guess::answered;
}

TEST_F(NearbyProcesses, ASenderAnswersFiveGuessesAtMostThenEndsItsOfferAndSaysSo) {
  auto certificate = test::selfSignedCertificate();
  struct Case {
    const char* name;
    int guessers;
    bool untilTurnedAway;  // each guesses until the sender no longer answers; else once
    int answered;
    bool offerEnds;
  };
  const Case cases[] = {
      {"four wrong guesses", 4, false, 4, false},
      {"eight strangers guessing together until the end", 8, true, 5, true},
  };
  int n = 0;
  std::vector<int> earlier;  // the ports of earlier cases' senders
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dl = scratch / ("dl" + std::to_string(++n));
    auto send = sender(scratch.write("a.txt", "bonjour"), kCode);
    ASSERT_TRUE(send->waitFor("waiting"));
    const int port = advertisement(earlier).port;
    ASSERT_NE(port, 0);
    earlier.push_back(port);
    std::atomic<int> answered{0}, next{0};
    std::vector<std::thread> guessers;
    for (int g = 0; g < c.guessers; ++g)
      guessers.emplace_back([&] {
        for (;;) {
          // Codes of every hint: the sender's tells nothing of them.
          const Guess r = guess(port, certificate.get(), "ZZ" + std::to_string(1000 + next++));
          if (r == Guess::answered) ++answered;
          if (!c.untilTurnedAway || r == Guess::noConnection) return;
        }
      });
    for (auto& t : guessers) t.join();
    EXPECT_EQ(answered, c.answered);
    if (c.offerEnds) {
      ASSERT_TRUE(send->waitFor(kSendingStopped)) << send->all();
      EXPECT_TRUE(send->waitForAfter(kSendingStopped, "failed")) << send->all();
      // The listener is gone: a connection is refused outright.
      EXPECT_EQ(guess(port, certificate.get(), "ZZ0000"), Guess::noConnection);
    } else {
      auto take = receiver(dl, kCode);
      ASSERT_TRUE(take->waitFor("done Reçu dans Téléchargements ✓")) << take->all();
      EXPECT_EQ(test::readFile(dl + "/a.txt"), "bonjour");
      EXPECT_EQ(send->count(kSendingStopped), 0) << send->all();
    }
  }
}

TEST_F(NearbyProcesses, AReceiverChecksFiveWrongAdvertisersAtMostThenEndsItsReceiveAndSaysSo) {
  // Eight strangers advertise the hint of the code, as anyone who heard the
  // sender can; each answers the receiver's share with a guess of its own.
  std::atomic<int> heard{0}, next{0};
  std::vector<std::unique_ptr<FakeAdvertiser>> fakes;
  for (int i = 0; i < 8; ++i)
    fakes.push_back(std::make_unique<FakeAdvertiser>(
        makeDiscovery(), "devin-" + std::to_string(i), nearby_code::advertised(kCode),
        [&](GIOStream* io, const std::string& myDer, const std::string& inviterDer) {
          const std::string hello = readUpTo(io, kHelloBytes);
          if (hello.size() != kHelloBytes) return;
          ++heard;
          CPace pace(CPace::Role::responder, "ZZ" + std::to_string(1000 + next++), hello.substr(4, CPace::kSessionIdBytes),
                     test::sha256(myDer) + test::sha256(inviterDer));
          CPace::Share theirs{};
          std::memcpy(theirs.data(), hello.data() + 4 + CPace::kSessionIdBytes, theirs.size());
          if (pace.receive(theirs)) writeAll(io, asString(pace.share()) + asString(pace.confirmation()));
          readToEnd(io);  // closed at once: the guess was wrong
        }));
  const std::string dl = scratch / "dl";
  auto take = receiver(dl, kCode);
  ASSERT_TRUE(take->waitForAfter(kReceivingStopped, "failed")) << take->all();
  take->signal(SIGTERM);
  EXPECT_EQ(heard, 5);
  EXPECT_TRUE(fs::is_empty(dl));
}

TEST_F(NearbyProcesses, FiveHundredCopiesOfTheAdvertisementDoNotKeepTheRightDeviceOut) {
  const std::string dl = scratch / "dl";
  auto take = receiver(dl, kCode);
  ASSERT_TRUE(take->waitFor("waiting"));
  const long idleThreads = test::statusOf(take->pid()).threads;
  // A stranger at another address floods the network with copies of the
  // sender's advertisement, on ports that take connections and never
  // answer; the receiver hears every copy before the sender comes.
  std::vector<std::string> flood;
  if (!test::withAvahi()) flood = {"--folder-discovery", discovery};
  flood.insert(flood.end(), {"127.0.0.2", "500", "code=" + nearby_code::advertised(kCode).at("code")});
  test::Tool copies(flood, {}, paths::kNearbyFlood);
  ASSERT_TRUE(copies.waitFor("advertised"));
  ASSERT_TRUE(take->waitForCount("found", 500)) << take->count("found");
  // Its threads while the copies are tried, until the file is in.
  std::atomic<bool> done{false};
  std::atomic<long> mostThreads{0};
  std::thread watch([&] {
    while (!done) {
      mostThreads = std::max(mostThreads.load(), test::statusOf(take->pid()).threads);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  auto send = sender(scratch.write("a.txt", "bonjour"), kCode);
  const bool arrived = take->waitFor("done Reçu dans Téléchargements ✓");
  done = true;
  watch.join();
  ASSERT_TRUE(arrived) << take->all();
  EXPECT_EQ(test::readFile(dl + "/a.txt"), "bonjour");
  std::printf("receiver: %ld threads at rest, %ld at most among the copies\n", idleThreads, mostThreads.load());
  // Four invitations at once, each a session and its watchdog, and what a
  // received file's move starts.
  EXPECT_LE(mostThreads - idleThreads, 4 * 2 + 2);
}

}  // namespace crowd
}  // namespace
}  // namespace brim
