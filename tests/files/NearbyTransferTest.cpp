// The nearby transfer between two real processes (brimlet-nearby), over TLS
// on the loopback network. Discovery is an avahi-daemon of the test's own
// where the launcher could start one (BRIMLET_NEARBY_DISCOVERY=avahi), else
// advertisements as files in a shared folder.
#include "base/GlibHandles.h"
#include "platform/NearbyDiscovery.h"
#include "support/PipedChild.h"
#include "support/Scratch.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>

namespace brim {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
// Generous: two sanitised processes on a loaded machine.
constexpr std::chrono::seconds kWait{90};

bool withAvahi() {
  const char* v = std::getenv("BRIMLET_NEARBY_DISCOVERY");
  return v && std::string(v) == "avahi";
}

// One brimlet-nearby process and the lines it has printed.
class Tool {
 public:
  explicit Tool(std::vector<std::string> args) {
    args.insert(args.begin(), BRIMLET_NEARBY_TOOL);
    child_ = test::spawnPiped(args);
  }
  ~Tool() {
    if (child_.pid > 0) {
      ::kill(child_.pid, SIGTERM);
      ::waitpid(child_.pid, nullptr, 0);
    }
    if (child_.to >= 0) ::close(child_.to);
    if (child_.from >= 0) ::close(child_.from);
  }
  // Reads until a line equal to (or starting with, for a prefix) text comes.
  bool waitFor(const std::string& text, bool prefix = false) {
    const auto end = Clock::now() + kWait;
    for (;;) {
      for (const auto& l : lines_)
        if (l == text || (prefix && l.starts_with(text))) return true;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left <= 0 || !readSome(int(left))) return false;
    }
  }
  int count(const std::string& line) const { return int(std::count(lines_.begin(), lines_.end(), line)); }
  std::string line(const std::string& prefix) const {
    for (const auto& l : lines_)
      if (l.starts_with(prefix)) return l.substr(prefix.size());
    return {};
  }
  std::string all() const {
    std::string out;
    for (const auto& l : lines_)
      if (!l.starts_with("transferring")) out += l + "\n";
    return out;
  }

 private:
  bool readSome(int ms) {
    pollfd p{child_.from, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return false;
    char buf[4096];
    ssize_t n = ::read(child_.from, buf, sizeof buf);
    if (n <= 0) return false;
    partial_.append(buf, std::size_t(n));
    for (auto nl = partial_.find('\n'); nl != std::string::npos; nl = partial_.find('\n')) {
      lines_.push_back(partial_.substr(0, nl));
      partial_.erase(0, nl + 1);
    }
    return true;
  }

  test::PipedChild child_;
  std::string partial_;
  std::vector<std::string> lines_;
};

std::string randomBytes(std::size_t n) {
  std::mt19937_64 random(42);
  std::string s(n, '\0');
  for (auto& c : s) c = char(random());
  return s;
}

struct NearbyProcesses : ::testing::Test {
  test::Scratch scratch;
  std::string discovery = scratch / "discovery";

  void SetUp() override {
    fs::create_directories(discovery);
    std::printf("discovery: %s\n", withAvahi() ? "avahi-daemon on a private network" : "files in a shared folder");
  }
  std::vector<std::string> common(const std::string& downloads) const {
    std::vector<std::string> a;
    if (!withAvahi()) a = {"--folder-discovery", discovery};
    if (!downloads.empty()) a.insert(a.end(), {"--downloads", downloads});
    return a;
  }
  std::unique_ptr<Tool> sender(const std::string& file, const std::string& code) const {
    auto a = common("");
    a.insert(a.end(), {"--stay", "send", file, code});
    return std::make_unique<Tool>(a);
  }
  std::unique_ptr<Tool> receiver(const std::string& downloads, const std::string& code) const {
    fs::create_directories(downloads);
    auto a = common(downloads);
    a.insert(a.end(), {"receive", code});
    return std::make_unique<Tool>(a);
  }
  // The advertised port, found the way a receiver finds it.
  int advertisedPort() const {
    auto d = withAvahi() ? makeAvahiDiscovery() : makeFolderDiscovery(discovery);
    std::mutex m;
    std::condition_variable cv;
    int port = 0;
    d->onFound = [&](const NearbyDiscovery::Found& f) {
      std::lock_guard lock(m);
      port = f.port;
      cv.notify_all();
    };
    d->browse();
    {
      std::unique_lock lock(m);
      cv.wait_for(lock, kWait, [&] { return port != 0; });
    }
    d->stopBrowsing();
    return port;
  }
};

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

// Connects to the sender under TLS and says hello; what the sender says back.
std::string intrude(int port, const std::string& hello, bool tls) {
  GObjectPtr<GSocketClient> client(g_socket_client_new());
  g_socket_client_set_timeout(client.get(), 60);
  GObjectPtr<GSocketConnection> c(g_socket_client_connect_to_host(client.get(), "127.0.0.1", guint16(port), nullptr, nullptr));
  if (!c) return "no connection";
  GIOStream* io = G_IO_STREAM(c.get());
  GObjectPtr<GIOStream> secured;
  if (tls) {
    secured.reset(g_tls_client_connection_new(io, nullptr, nullptr));
    g_signal_connect(secured.get(), "accept-certificate",
                     G_CALLBACK(+[](GTlsConnection*, GTlsCertificate*, GTlsCertificateFlags, gpointer) -> gboolean {
                       return TRUE;
                     }),
                     nullptr);
    if (!g_tls_connection_handshake(G_TLS_CONNECTION(secured.get()), nullptr, nullptr)) return "no handshake";
    io = secured.get();
  }
  gsize n = 0;
  g_output_stream_write_all(g_io_stream_get_output_stream(io), hello.data(), hello.size(), &n, nullptr, nullptr);
  std::string back;
  char buf[256];
  for (;;) {
    gssize got = g_input_stream_read(g_io_stream_get_input_stream(io), buf, sizeof buf, nullptr, nullptr);
    if (got <= 0) break;
    back.append(buf, std::size_t(got));
  }
  return back;
}

TEST_F(NearbyProcesses, AnUninvitedPeerIsRefusedAndASecondPeerGetsNothing) {
  auto send = sender(scratch.write("secret.txt", "pour toi seul"), "AB12CD");
  ASSERT_TRUE(send->waitFor("waiting"));
  const int port = advertisedPort();
  ASSERT_NE(port, 0);
  struct Case {
    const char* name;
    std::string hello;
    bool tls;
  };
  const Case cases[] = {
      {"a guessed proof", "VDR1" + std::string(32, 'x'), true},
      {"the code itself", "VDR1AB12CD" + std::string(26, ' '), true},
      {"no proof", "", true},
      {"no TLS", "VDR1" + std::string(32, 'x'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(intrude(port, c.hello, c.tls), "");  // closed, nothing said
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

}  // namespace
}  // namespace brim
