// The nearby transfer against hostile peers: real brimlet-nearby processes,
// and devices played by hand over real TLS sockets from test threads.
#include "files/NearbyPeers.h"
#include "platform/CPace.h"

#include <openssl/hmac.h>
#include <sys/file.h>
#include <sys/xattr.h>

#include <fcntl.h>
#include <cstring>
#include <fstream>

namespace brim {
namespace {

namespace fs = std::filesystem;
using test::FakeAdvertiser;
using test::NearbyProcesses;
using test::ProcessStatus;
using test::readToEnd;
using test::readUpTo;
using test::writeAll;

constexpr const char* kCode = "AB12CD";
// What a receiver marks the file it is writing with.
constexpr const char* kPartialMark = "user.brimlet.partial";
constexpr std::size_t kHelloBytes = 4 + CPace::kSessionIdBytes + CPace::kShareBytes;

template <std::size_t N>
std::string asString(const std::array<unsigned char, N>& a) {
  return std::string(reinterpret_cast<const char*>(a.data()), N);
}

std::string bigEndian(std::uint64_t v, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out.push_back(char((v >> (8 * i)) & 0xff));
  return out;
}

// What an advertiser sends once the inviter is in: "A", then the file's header.
std::string acceptedWithHeader(const std::string& name, std::uint64_t size) {
  return "A" + ("F" + bigEndian(name.size(), 2) + name + bigEndian(size, 8));
}

// Plays the advertiser's half of the proof with code, as a device that knows
// it; whether the inviter proved it too.
bool proveAsAdvertiser(GIOStream* io, const std::string& code, const std::string& myDer,
                       const std::string& inviterDer) {
  const std::string hello = readUpTo(io, kHelloBytes);
  if (hello.size() != kHelloBytes || hello.substr(0, 4) != "VDR2") return false;
  CPace pace(CPace::Role::responder, code, hello.substr(4, CPace::kSessionIdBytes),
             test::sha256(myDer) + test::sha256(inviterDer));
  CPace::Share theirs{};
  std::memcpy(theirs.data(), hello.data() + 4 + CPace::kSessionIdBytes, theirs.size());
  if (!pace.receive(theirs) || !writeAll(io, asString(pace.share()) + asString(pace.confirmation()))) return false;
  const std::string mine = readUpTo(io, CPace::kConfirmationBytes);
  CPace::Confirmation confirmation{};
  if (mine.size() != confirmation.size()) return false;
  std::memcpy(confirmation.data(), mine.data(), mine.size());
  return pace.confirms(confirmation);
}

// The one value the earlier protocol gave a peer: an HMAC of the code over
// the peer's own certificate, which let it test guesses of the code offline.
std::string earlierProof(const std::string& code, const std::string& advertiserDer) {
  const std::string message = "veydrop invite" + test::sha256(advertiserDer);
  unsigned char out[32];
  unsigned int n = 0;
  HMAC(EVP_sha256(), code.data(), int(code.size()), reinterpret_cast<const unsigned char*>(message.data()),
       message.size(), out, &n);
  return std::string(reinterpret_cast<const char*>(out), n);
}

std::vector<std::string> leftovers(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().starts_with(".veydrop-")) out.push_back(e.path().string());
  return out;
}

// Waits (a real process works on it) until pred holds; whether it did.
template <class P>
bool eventually(P pred) {
  const auto end = test::Clock::now() + test::kWait;
  while (!pred()) {
    if (test::Clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// Waits (a real process writes it) until folder holds a hidden partial file
// of at least bytes.
bool partialFileGrows(const std::string& folder, std::uintmax_t bytes) {
  const auto end = test::Clock::now() + test::kWait;
  while (test::Clock::now() < end) {
    for (const auto& f : leftovers(folder)) {
      std::error_code ec;
      if (fs::file_size(f, ec) >= bytes) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST_F(NearbyProcesses, ACopiedAdvertisementGetsNoFileInAndNothingToTestGuessesOn) {
  // The real sender's advertisement, copied off the network; then the sender goes.
  NearbyInfo copied;
  {
    auto send = sender(scratch.write("vrai.txt", "vrai"), kCode);
    ASSERT_TRUE(send->waitFor("waiting"));
    copied = advertisement().info;
  }
  // All it holds is the hint: a wrong code of the same hint makes the very
  // same record, byte for byte, so nothing in it tells the two apart; only a
  // code of another hint is told apart.
  std::string sameHint, otherHint;
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int i = 0; sameHint.empty() || otherHint.empty(); ++i) {
    std::string guess = "ZZ";
    for (int n = i, k = 0; k < 4; ++k, n /= 36) guess += kAlphabet[n % 36];
    (nearby_code::matches(copied, guess) ? sameHint : otherHint) = guess;
  }
  EXPECT_EQ(copied, nearby_code::advertised(kCode));
  EXPECT_EQ(copied, nearby_code::advertised(sameHint));
  EXPECT_TRUE(nearby_code::matches(copied, kCode));
  EXPECT_FALSE(nearby_code::matches(copied, otherHint));
  const std::string dl = scratch / "dl";
  auto take = receiver(dl, kCode);
  ASSERT_TRUE(take->waitFor("waiting"));

  // Each fake answers what the inviter says, then tries to hand over evil.txt.
  const std::string evil = acceptedWithHeader("evil.txt", 4) + "evil";
  struct Case {
    const char* name;
    std::function<std::string(GIOStream*, const std::string& myDer, const std::string& inviterDer)> play;
  };
  const Case cases[] = {
      {"answers with a share for a guessed code",
       [&](GIOStream* io, const std::string& myDer, const std::string& inviterDer) {
         std::string seen = readUpTo(io, kHelloBytes);
         if (seen.size() < kHelloBytes) return seen;
         CPace guess(CPace::Role::responder, "AB12CE", seen.substr(4, CPace::kSessionIdBytes),
                     test::sha256(myDer) + test::sha256(inviterDer));
         writeAll(io, asString(guess.share()) + asString(guess.confirmation()) + evil);
         return seen + readToEnd(io);
       }},
      {"sends the inviter's share back",
       [&](GIOStream* io, const std::string&, const std::string&) {
         std::string seen = readUpTo(io, kHelloBytes);
         if (seen.size() < kHelloBytes) return seen;
         writeAll(io, seen.substr(4 + CPace::kSessionIdBytes) + std::string(CPace::kConfirmationBytes, '\0') + evil);
         return seen + readToEnd(io);
       }},
      {"accepts at once, as the earlier protocol did",
       [&](GIOStream* io, const std::string&, const std::string&) {
         std::string seen = readUpTo(io, kHelloBytes);
         writeAll(io, evil);
         // All it has: the inviter, waiting for more, sees the end at once.
         test::endWriting(io);
         return seen + readToEnd(io);
       }},
      {"says nothing", [&](GIOStream* io, const std::string&, const std::string&) { return readToEnd(io); }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string seen, fakeDer;
    {
      FakeAdvertiser fake(makeDiscovery(), "fake-" + std::to_string(++n), copied,
                          [&](GIOStream* io, const std::string& myDer, const std::string& inviterDer) {
                            fakeDer = myDer;
                            seen = c.play(io, myDer, inviterDer);
                          });
      ASSERT_TRUE(fake.finished()) << take->all();
    }
    // All it heard: the session id and a share, which any code could have made.
    EXPECT_EQ(seen.size(), kHelloBytes);
    EXPECT_EQ(seen.substr(0, 4), "VDR2");
    EXPECT_EQ(seen.find(earlierProof(kCode, fakeDer)), std::string::npos);
  }
  EXPECT_EQ(take->count("received", true), 0) << take->all();
  EXPECT_EQ(take->count("done", true), 0) << take->all();
  EXPECT_TRUE(fs::is_empty(dl));
}

TEST_F(NearbyProcesses, ASenderThatKnowsTheCodeStillMeetsTheReceiversLimits) {
  // The receivers' setting, as the web drop reads it: 1 MiB.
  constexpr std::uint64_t kMax = 1 << 20;
  const std::string settings = scratch.write("settings/defaults.json", "{\"vey.drop.maxBytes\": 1048576}");
  const std::vector<std::string> env = {"BRIMLET_CONFIG_DIR=" + fs::path(settings).parent_path().string()};
  // The stall limit counts from the connection: a first TLS handshake in a
  // sanitised process on a loaded machine can take seconds.
  const std::vector<std::string> floorOnly = {"--stall-limit", "20", "--transfer-grace", "2"};
  // A grace far beyond the test's wait: only the stall limit can end the session.
  const std::vector<std::string> stallOnly = {"--stall-limit", "20", "--transfer-grace", "600"};

  struct Case {
    const char* name;
    // After the proof; how many bytes of the file it got out.
    std::function<std::uint64_t(GIOStream*)> play;
    const char* outcome;  // the receiver's last phase
    std::string arrived;  // the file that lands as "x.bin", when one does
    std::uint64_t mostStreamed = UINT64_MAX;
    const std::vector<std::string>* limits = nullptr;  // floorOnly when none
  };
  const std::string exact = test::randomBytes(kMax, 7);
  // Streams bytes of the file after a header that declares size; the bytes it got out.
  auto stream = [](GIOStream* io, std::uint64_t size, std::uint64_t total) {
    if (!writeAll(io, acceptedWithHeader("x.bin", size))) return std::uint64_t(0);
    const std::string chunk(64 * 1024, 'z');
    std::uint64_t put = 0;
    while (put < total && writeAll(io, chunk)) put += chunk.size();
    readToEnd(io);
    return put;
  };
  const Case cases[] = {
      {"declares 2^62 bytes", [&](GIOStream* io) { return stream(io, std::uint64_t(1) << 62, 48 << 20); }, "failed",
       "", 16 << 20},
      {"declares one byte over the setting", [&](GIOStream* io) { return stream(io, kMax + 1, kMax + 1); }, "failed",
       ""},
      {"declares the setting exactly",
       [&](GIOStream* io) {
         writeAll(io, acceptedWithHeader("x.bin", kMax) + exact);
         readToEnd(io);
         return kMax;
       },
       "done Reçu dans Téléchargements ✓", exact},
      {"sends more than it declares",
       [&](GIOStream* io) {
         writeAll(io, acceptedWithHeader("x.bin", 10) + "0123456789" + std::string(1000, '!'));
         readToEnd(io);
         return std::uint64_t(10);
       },
       "done Reçu dans Téléchargements ✓", "0123456789"},
      {"stalls after its proof", [&](GIOStream* io) { return readToEnd(io).size(); }, "idle", "", UINT64_MAX,
       &stallOnly},
      {"stalls once it said yes",
       [&](GIOStream* io) {
         writeAll(io, "A");
         return readToEnd(io).size();
       },
       "idle", "", UINT64_MAX, &stallOnly},
      {"stalls in the middle of the file",
       [&](GIOStream* io) {
         writeAll(io, acceptedWithHeader("x.bin", 1000) + std::string(500, 'z'));
         readToEnd(io);
         return std::uint64_t(500);
       },
       "failed", "", UINT64_MAX, &stallOnly},
      {"drips slower than the floor",
       [&](GIOStream* io) {
         // 64 KiB may take 2 s + 2 s; a KiB every 300 ms never stalls.
         if (!writeAll(io, acceptedWithHeader("x.bin", 64 * 1024))) return std::uint64_t(0);
         std::uint64_t put = 0;
         while (put < 64 * 1024 && writeAll(io, std::string(1024, 'z'))) {
           put += 1024;
           std::this_thread::sleep_for(std::chrono::milliseconds(300));
         }
         return put;
       },
       "failed", ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dl = scratch / ("dl" + std::to_string(++n));
    bool proven = false;
    std::uint64_t streamed = 0;
    FakeAdvertiser fake(makeDiscovery(), "sender-" + std::to_string(n), nearby_code::advertised(kCode),
                        [&](GIOStream* io, const std::string& myDer, const std::string& inviterDer) {
                          proven = proveAsAdvertiser(io, kCode, myDer, inviterDer);
                          if (proven) streamed = c.play(io);
                        });
    auto take = receiver(dl, kCode, c.limits ? *c.limits : floorOnly, env);
    ASSERT_TRUE(take->waitForAfter("connecting", c.outcome)) << take->all();
    ASSERT_TRUE(fake.finished());
    EXPECT_TRUE(proven);
    EXPECT_LE(streamed, c.mostStreamed);
    if (!c.arrived.empty()) {
      EXPECT_EQ(test::readFile(dl + "/x.bin"), c.arrived);
      EXPECT_EQ(std::distance(fs::directory_iterator(dl), fs::directory_iterator()), 1);
    } else {
      EXPECT_TRUE(fs::is_empty(dl)) << take->all();
    }
  }
}

TEST_F(NearbyProcesses, AReceiverTurnedAwayTriesAgainWithinItsTime) {
  // A sender whose places are taken closes on newcomers: three times here.
  const std::string dl = scratch / "dl";
  FakeAdvertiser fake(
      makeDiscovery(), "occupe", nearby_code::advertised(kCode),
      [&](GIOStream* io, const std::string& myDer, const std::string& inviterDer) {
        if (proveAsAdvertiser(io, kCode, myDer, inviterDer)) writeAll(io, acceptedWithHeader("x.txt", 5) + "salut");
        readToEnd(io);
      },
      3);
  auto take = receiver(dl, kCode);
  ASSERT_TRUE(take->waitFor("done Reçu dans Téléchargements ✓")) << take->all();
  EXPECT_EQ(fake.turnedAway(), 3);
  EXPECT_EQ(test::readFile(dl + "/x.txt"), "salut");
  EXPECT_EQ(take->count("idle"), 1) << take->all();  // the start's: it never gave up in between
}

TEST_F(NearbyProcesses, AReceiverStoppedOrKilledLeavesNoPartialFileBehind) {
  struct Case {
    const char* name;
    int signal;
  };
  const Case cases[] = {{"stopped", SIGTERM}, {"killed", SIGKILL}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dl = scratch / ("dl" + std::to_string(++n));
    FakeAdvertiser fake(makeDiscovery(), "sender-" + std::to_string(n), nearby_code::advertised(kCode),
                        [&](GIOStream* io, const std::string& myDer, const std::string& inviterDer) {
                          if (proveAsAdvertiser(io, kCode, myDer, inviterDer))
                            writeAll(io, acceptedWithHeader("big.bin", 1 << 20) + std::string(256 * 1024, 'z'));
                          readToEnd(io);  // half sent: waits for the receiver to go
                        });
    auto take = receiver(dl, kCode);
    ASSERT_TRUE(partialFileGrows(dl, 256 * 1024)) << take->all();
    take->signal(c.signal);
    ASSERT_TRUE(fake.finished());
    if (c.signal == SIGTERM) {
      EXPECT_TRUE(fs::is_empty(dl));
      continue;
    }
    // A killed receiver cleans nothing; the next one on that folder does, and
    // leaves alone what a running receiver is writing (it holds it locked).
    ASSERT_EQ(leftovers(dl).size(), 1u);
    const std::string busy = scratch.write(fs::path(dl).filename().string() + "/.veydrop-busy", "en cours");
    ASSERT_EQ(::setxattr(busy.c_str(), kPartialMark, "1", 1, 0), 0);
    int fd = ::open(busy.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    auto next = receiver(dl, kCode);
    ASSERT_TRUE(next->waitFor("waiting")) << next->all();
    // It looks off the main thread: it is done once the dead one is gone.
    EXPECT_TRUE(eventually([&] { return leftovers(dl).size() == 1; }));
    EXPECT_EQ(leftovers(dl), std::vector<std::string>{busy});
    ::close(fd);
  }
}

TEST_F(NearbyProcesses, AFileASenderNamedLikeALeftoverStaysWhenLeftoversGo) {
  const std::string dl = scratch / "dl";
  {
    auto send = sender(scratch.write("out/.veydrop-notes", "à garder"), kCode);
    ASSERT_TRUE(send->waitFor("waiting"));
    auto take = receiver(dl, kCode);
    ASSERT_TRUE(take->waitFor("done Reçu dans Téléchargements ✓")) << take->all();
  }
  ASSERT_EQ(test::readFile(dl + "/.veydrop-notes"), "à garder");
  // A receiver killed half way leaves its own file beside it.
  {
    FakeAdvertiser fake(makeDiscovery(), "half", nearby_code::advertised(kCode),
                        [&](GIOStream* io, const std::string& myDer, const std::string& inviterDer) {
                          if (proveAsAdvertiser(io, kCode, myDer, inviterDer))
                            writeAll(io, acceptedWithHeader("big.bin", 1 << 20) + std::string(64 * 1024, 'z'));
                          readToEnd(io);
                        });
    auto take = receiver(dl, kCode);
    ASSERT_TRUE(partialFileGrows(dl, 64 * 1024)) << take->all();
    take->signal(SIGKILL);
    ASSERT_TRUE(fake.finished());
  }
  ASSERT_EQ(leftovers(dl).size(), 2u);
  auto next = receiver(dl, kCode);
  ASSERT_TRUE(eventually([&] { return leftovers(dl).size() < 2; })) << next->all();
  EXPECT_EQ(leftovers(dl), std::vector<std::string>{dl + "/.veydrop-notes"});
  EXPECT_EQ(test::readFile(dl + "/.veydrop-notes"), "à garder");
}

TEST_F(NearbyProcesses, TheSenderServesFourPeersAtOnceLetsTwoWaitAndClosesTheNextAtOnce) {
  // Peers that hold on for as long as the test runs.
  auto send = sender(scratch.write("a.txt", "bonjour"), kCode, {"--stall-limit", "600", "--proof-wait", "600"});
  ASSERT_TRUE(send->waitFor("waiting"));
  const int port = advertisement().port;
  ASSERT_NE(port, 0);
  auto certificate = test::selfSignedCertificate();
  std::vector<test::TlsClient> holders;
  for (int i = 0; i < 4; ++i) {
    holders.push_back(test::tlsConnect(port, certificate.get()));
    ASSERT_TRUE(holders.back().tcp) << i;
  }
  // Two more wait for a place: connected, their handshake not begun.
  std::vector<test::TlsClient> waiting;
  for (int i = 0; i < 2; ++i) {
    waiting.push_back(test::tlsConnect(port, nullptr, false));
    ASSERT_TRUE(waiting.back().tcp) << i;
  }
  // The next is closed before its handshake ends, while the six still hold theirs.
  EXPECT_FALSE(test::tlsConnect(port, certificate.get()).tcp);
  for (const auto* group : {&holders, &waiting})
    for (auto& h : *group) {
      pollfd p{g_socket_get_fd(g_socket_connection_get_socket(h.tcp.get())), POLLIN, 0};
      EXPECT_EQ(::poll(&p, 1, 0), 0);  // nothing to read, not even the end
    }
  // A place set free goes to the one that waited longest: its handshake ends.
  holders.pop_back();
  GObjectPtr<GIOStream> first(tlsClientOver(G_IO_STREAM(waiting[0].tcp.get())));
  ASSERT_TRUE(first);
  g_tls_connection_set_certificate(G_TLS_CONNECTION(first.get()), certificate.get());
  g_signal_connect(first.get(), "accept-certificate", G_CALLBACK(test::acceptAny), nullptr);
  EXPECT_TRUE(g_tls_connection_handshake(G_TLS_CONNECTION(first.get()), nullptr, nullptr));
  first.reset();
  holders.clear();
  waiting.clear();
  // Their sessions end with them: the right device gets the file.
  auto take = receiver(scratch / "dl", kCode);
  ASSERT_TRUE(take->waitFor("done Reçu dans Téléchargements ✓")) << take->all();
  EXPECT_EQ(test::readFile(scratch / "dl/a.txt"), "bonjour");
}

// One connection that never proves the code, of kind i % 4.
void neverProve(int port, GTlsCertificate* certificate, int i) {
  switch (i % 4) {
    case 0: test::tlsConnect(port, nullptr, false); break;  // connects and goes
    case 1: {
      auto c = test::tlsConnect(port, certificate);
      if (c.tcp && writeAll(c.io(), test::randomBytes(kHelloBytes, unsigned(i)))) readToEnd(c.io());
      break;
    }
    case 2: {  // a guessed code, played to the end
      auto c = test::tlsConnect(port, certificate);
      CPace guess(CPace::Role::initiator, "ZZ" + std::to_string(i), CPace::newSessionId(), "any channel");
      if (c.tcp && writeAll(c.io(), "VDR2" + std::string(CPace::kSessionIdBytes, 'i') + asString(guess.share())) &&
          readUpTo(c.io(), 64).size() == 64 && writeAll(c.io(), std::string(32, 'c')))
        readToEnd(c.io());
      break;
    }
    default: {  // says nothing until the sender gives up on it
      auto c = test::tlsConnect(port, certificate);
      if (c.tcp) readToEnd(c.io());
      break;
    }
  }
}

TEST_F(NearbyProcesses, AThousandConnectionsThatNeverProveTheCodeCostTheSenderNothing) {
  // The sanitiser keeps freed memory aside (256 MiB by default), which would
  // hide what the sender keeps; a small quarantine shows it.
  // A quarter of them play a guessed code to the end: past the few failed
  // proofs an offer takes, it would end (another test's matter).
  const char* asan = std::getenv("ASAN_OPTIONS");
  auto send = sender(scratch.write("a.txt", "bonjour"), kCode, {"--proof-limit", "100000"},
                     {"ASAN_OPTIONS=" + std::string(asan ? asan : "") + ":quarantine_size_mb=4"});
  ASSERT_TRUE(send->waitFor("waiting"));
  const int port = advertisement().port;
  ASSERT_NE(port, 0);
  auto certificate = test::selfSignedCertificate();
  auto batch = [&](int count, int clients) {
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < clients; ++t)
      threads.emplace_back([&] {
        for (int i = next++; i < count; i = next++) neverProve(port, certificate.get(), i);
      });
    for (auto& t : threads) t.join();
  };
  // Back to the threads it had before a batch: every session's thread is gone.
  auto settles = [&](long threads) {
    const auto end = test::Clock::now() + test::kWait;
    while (test::statusOf(send->pid()).threads != threads && test::Clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return test::statusOf(send->pid()).threads == threads;
  };
  const long idleThreads = test::statusOf(send->pid()).threads;
  // The first thousand fill the allocators' caches and TLS's: resident
  // memory levels off (about 8 MB under the sanitiser). Resident memory is
  // a high-water mark, though: a batch whose sessions happen to overlap more
  // than any before (a loaded machine) raises it once without anything being
  // kept. What is kept per connection raises it in every batch, so a later
  // batch must stay level; up to three are given the chance.
  batch(1000, 8);
  ASSERT_TRUE(settles(idleThreads)) << test::statusOf(send->pid()).threads << " threads, " << idleThreads << " before";
  std::vector<std::pair<ProcessStatus, ProcessStatus>> batches;
  for (int round = 0; round < 3; ++round) {
    const ProcessStatus before = test::statusOf(send->pid());
    batch(1000, 8);
    ASSERT_TRUE(settles(idleThreads)) << test::statusOf(send->pid()).threads << " threads, " << idleThreads << " before";
    const ProcessStatus after = test::statusOf(send->pid());
    std::printf("sender: %ld → %ld KiB resident, %ld → %ld KiB virtual, %ld threads\n", before.rssKiB, after.rssKiB,
                before.sizeKiB, after.sizeKiB, after.threads);
    batches.emplace_back(before, after);
    if (after.rssKiB - before.rssKiB < 8 * 1024) break;
  }
  const auto& [before, after] = batches.back();
  EXPECT_LT(after.rssKiB - before.rssKiB, 8 * 1024) << "every one of " << batches.size() << " batches grew";
  for (const auto& [b, a] : batches) EXPECT_LT(a.sizeKiB - b.sizeKiB, 64 * 1024);  // no thread's stack kept
  // And it still serves the right device.
  auto take = receiver(scratch / "dl", kCode);
  ASSERT_TRUE(take->waitFor("done Reçu dans Téléchargements ✓")) << take->all();
  ASSERT_TRUE(send->waitFor("done Envoyé ✓")) << send->all();
  EXPECT_EQ(send->count("connecting"), 1) << send->all();
}

}  // namespace
}  // namespace brim
