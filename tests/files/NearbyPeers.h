#pragma once
// The nearby transfer's peers for the process tests: brimlet-nearby
// processes (Tool), and devices played by hand from a test thread over real
// TLS sockets (FakeAdvertiser, tlsConnect), found through the same discovery
// as the processes: an avahi-daemon of the test's own where the launcher
// could start one (BRIMLET_NEARBY_DISCOVERY=avahi), else files in a folder.
#include "base/GlibHandles.h"
#include "platform/NearbyDiscovery.h"
#include "platform/TlsNearbyLink.h"
#include "support/PipedChild.h"
#include "support/Scratch.h"
#include "support/BuildPaths.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace brim::test {

using Clock = std::chrono::steady_clock;
// Generous: sanitised processes on a loaded machine.
inline constexpr std::chrono::seconds kWait{90};

inline bool withAvahi() {
  const char* v = std::getenv("BRIMLET_NEARBY_DISCOVERY");
  return v && std::string(v) == "avahi";
}

// One brimlet-nearby process (or another program) and the lines it has printed.
class Tool {
 public:
  // env: NAME=value entries for the process.
  explicit Tool(std::vector<std::string> args, const std::vector<std::string>& env = {},
                const char* program = brim::paths::kBrimletNearby) {
    args.insert(args.begin(), program);
    if (!env.empty()) {
      args.insert(args.begin(), env.begin(), env.end());
      args.insert(args.begin(), "env");
    }
    child_ = spawnPiped(args);
  }
  ~Tool() {
    signal(SIGTERM);
    if (child_.to >= 0) ::close(child_.to);
    if (child_.from >= 0) ::close(child_.from);
  }
  pid_t pid() const { return child_.pid; }
  // Sends sig and waits for the process to end; its exit status.
  int signal(int sig) {
    int status = -1;
    if (child_.pid > 0) {
      ::kill(child_.pid, sig);
      ::waitpid(child_.pid, &status, 0);
      child_.pid = -1;
    }
    return status;
  }
  // Reads until a line equal to (or starting with, for a prefix) text comes.
  bool waitFor(const std::string& text, bool prefix = false) {
    const auto end = Clock::now() + kWait;
    for (;;) {
      if (count(text, prefix) > 0) return true;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left <= 0 || !readSome(int(left))) return false;
    }
  }
  // Reads until a line equal to then comes after a line equal to first.
  bool waitForAfter(const std::string& first, const std::string& then) {
    const auto end = Clock::now() + kWait;
    for (;;) {
      auto at = std::find(lines_.begin(), lines_.end(), first);
      if (at != lines_.end() && std::find(at, lines_.end(), then) != lines_.end()) return true;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left <= 0 || !readSome(int(left))) return false;
    }
  }
  // Reads until n lines equal to text have come.
  bool waitForCount(const std::string& text, int n) {
    const auto end = Clock::now() + kWait;
    for (;;) {
      if (count(text) >= n) return true;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left <= 0 || !readSome(int(left))) return false;
    }
  }
  int count(const std::string& text, bool prefix = false) const {
    return int(std::count_if(lines_.begin(), lines_.end(),
                             [&](const std::string& l) { return l == text || (prefix && l.starts_with(text)); }));
  }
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

  PipedChild child_;
  std::string partial_;
  std::vector<std::string> lines_;
};

inline std::string randomBytes(std::size_t n, unsigned seed = 42) {
  std::mt19937_64 random(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = char(random());
  return s;
}

inline std::string sha256(const std::string& bytes) {
  unsigned char out[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out);
  return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

// A self-signed certificate with its key, as any device can make one.
inline GObjectPtr<GTlsCertificate> selfSignedCertificate() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* x = X509_new();
  GObjectPtr<GTlsCertificate> out;
  BIO* bio = BIO_new(BIO_s_mem());
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), 7);
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 24 * 3600);
  X509_set_pubkey(x, key);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("fake"), -1, -1, 0);
  X509_set_issuer_name(x, name);
  if (X509_sign(x, key, EVP_sha256()) > 0 && PEM_write_bio_X509(bio, x) == 1 &&
      PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1) {
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    out.reset(g_tls_certificate_new_from_pem(data, gssize(n), nullptr));
  }
  BIO_free(bio);
  X509_free(x);
  EVP_PKEY_free(key);
  return out;
}

inline std::string derOf(GTlsCertificate* cert) {
  GByteArray* der = nullptr;
  if (cert) g_object_get(cert, "certificate", &der, nullptr);
  if (!der) return {};
  std::string out(reinterpret_cast<const char*>(der->data), der->len);
  g_byte_array_unref(der);
  return out;
}

inline gboolean acceptAny(GTlsConnection*, GTlsCertificate*, GTlsCertificateFlags, gpointer) { return TRUE; }

// Reads exactly n bytes; fewer when the stream ends or fails first.
inline std::string readUpTo(GIOStream* io, std::size_t n) {
  std::string out(n, '\0');
  gsize got = 0;
  g_input_stream_read_all(g_io_stream_get_input_stream(io), out.data(), n, &got, nullptr, nullptr);
  out.resize(got);
  return out;
}

// Reads until the stream ends or fails.
inline std::string readToEnd(GIOStream* io) {
  std::string out;
  char buf[4096];
  for (;;) {
    gssize got = g_input_stream_read(g_io_stream_get_input_stream(io), buf, sizeof buf, nullptr, nullptr);
    if (got <= 0) return out;
    out.append(buf, std::size_t(got));
  }
}

inline bool writeAll(GIOStream* io, const std::string& bytes) {
  gsize put = 0;
  return g_output_stream_write_all(g_io_stream_get_output_stream(io), bytes.data(), bytes.size(), &put, nullptr,
                                   nullptr) &&
         put == bytes.size();
}

// A TLS client connection to 127.0.0.1:port, showing a certificate of its
// own when given one; none when it fails. I/O gives up after timeoutSeconds.
struct TlsClient {
  GObjectPtr<GSocketConnection> tcp;
  GObjectPtr<GIOStream> tls;
  GIOStream* io() const { return tls ? tls.get() : G_IO_STREAM(tcp.get()); }
};
inline TlsClient tlsConnect(int port, GTlsCertificate* certificate, bool tls = true, guint timeoutSeconds = 60) {
  TlsClient c;
  GObjectPtr<GSocketClient> client(g_socket_client_new());
  g_socket_client_set_timeout(client.get(), timeoutSeconds);
  c.tcp.reset(g_socket_client_connect_to_host(client.get(), "127.0.0.1", guint16(port), nullptr, nullptr));
  if (!c.tcp || !tls) return c;
  // As the sender's own client: the system's authorities, parsed again for
  // each connection, cost tens of milliseconds under the sanitiser.
  c.tls.reset(tlsClientOver(G_IO_STREAM(c.tcp.get())));
  if (!c.tls) {
    c.tcp.reset();
    return c;
  }
  if (certificate) g_tls_connection_set_certificate(G_TLS_CONNECTION(c.tls.get()), certificate);
  g_signal_connect(c.tls.get(), "accept-certificate", G_CALLBACK(acceptAny), nullptr);
  if (!g_tls_connection_handshake(G_TLS_CONNECTION(c.tls.get()), nullptr, nullptr)) c.tcp.reset();
  return c;
}

// Ends the writing side only (TLS's close_notify, or the socket's shutdown):
// the peer reads the end, and what it still sends can be read.
inline void endWriting(GIOStream* tls) { g_output_stream_close(g_io_stream_get_output_stream(tls), nullptr, nullptr); }
inline void endWriting(const TlsClient& c) {
  if (c.tls)
    endWriting(c.tls.get());
  else
    g_socket_shutdown(g_socket_connection_get_socket(c.tcp.get()), FALSE, TRUE, nullptr);
}

// A device that advertises info under name, takes one connection under TLS
// (asking for the inviter's certificate) and hands it to play on its own
// thread. The turnAway connections before it are closed at once, as a
// sender whose places are all taken does.
class FakeAdvertiser {
 public:
  using Play = std::function<void(GIOStream* io, const std::string& myDer, const std::string& inviterDer)>;
  FakeAdvertiser(std::unique_ptr<NearbyDiscovery> discovery, const std::string& name, const NearbyInfo& info, Play play,
                 int turnAway = 0)
      : discovery_(std::move(discovery)), certificate_(selfSignedCertificate()), der_(derOf(certificate_.get())) {
    port_ = g_socket_listener_add_any_inet_port(listener_.get(), nullptr, nullptr);
    thread_ = std::thread([this, play = std::move(play), turnAway] {
      for (int i = 0; i < turnAway; ++i) {
        GObjectPtr<GSocketConnection> closed(g_socket_listener_accept(listener_.get(), nullptr, cancel_.get(), nullptr));
        if (!closed) break;
        ++turnedAway_;
      }
      GObjectPtr<GSocketConnection> c(g_socket_listener_accept(listener_.get(), nullptr, cancel_.get(), nullptr));
      if (c) {
        // Longer than the tests wait: a peer that never gives up is seen
        // failing the test, not ended by the fake.
        g_socket_set_timeout(g_socket_connection_get_socket(c.get()), guint(3 * kWait.count()));
        {
          std::lock_guard lock(mutex_);
          socket_ = g_socket_connection_get_socket(c.get());
        }
        GObjectPtr<GIOStream> tls(g_tls_server_connection_new(G_IO_STREAM(c.get()), certificate_.get(), nullptr));
        g_object_set(tls.get(), "authentication-mode", G_TLS_AUTHENTICATION_REQUESTED, nullptr);
        g_signal_connect(tls.get(), "accept-certificate", G_CALLBACK(acceptAny), nullptr);
        if (g_tls_connection_handshake(G_TLS_CONNECTION(tls.get()), nullptr, nullptr)) {
          play(tls.get(), der_, derOf(g_tls_connection_get_peer_certificate(G_TLS_CONNECTION(tls.get()))));
          g_io_stream_close(tls.get(), nullptr, nullptr);
        }
      }
      std::lock_guard lock(mutex_);
      socket_ = nullptr;
      done_ = true;
      changed_.notify_all();
    });
    discovery_->advertise(name, port_, info);
  }
  ~FakeAdvertiser() {
    discovery_->stopAdvertising();
    g_cancellable_cancel(cancel_.get());
    {
      // Ends a play still waiting on its peer (a test that already failed).
      std::lock_guard lock(mutex_);
      if (socket_) g_socket_shutdown(socket_, TRUE, TRUE, nullptr);
    }
    thread_.join();
    g_socket_listener_close(listener_.get());
  }
  // Whether the play ended (it took a connection and ran) within kWait.
  bool finished() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kWait, [this] { return done_; });
  }
  const std::string& certificateDer() const { return der_; }
  int turnedAway() const { return turnedAway_; }

 private:
  std::unique_ptr<NearbyDiscovery> discovery_;
  GObjectPtr<GTlsCertificate> certificate_;
  std::string der_;
  GObjectPtr<GSocketListener> listener_{g_socket_listener_new()};
  GObjectPtr<GCancellable> cancel_{g_cancellable_new()};
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  std::atomic<int> turnedAway_{0};
  GSocket* socket_ = nullptr;  // while a play runs
  std::thread thread_;
};

struct ProcessStatus {
  long rssKiB = 0, sizeKiB = 0, threads = 0;
};
inline ProcessStatus statusOf(pid_t pid) {
  ProcessStatus s;
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream in(proc + "/status");
  std::string key;
  long value = 0;
  while (in >> key) {
    if (key == "VmRSS:" && in >> value) s.rssKiB = value;
    if (key == "VmSize:" && in >> value) s.sizeKiB = value;
  }
  // Its own threads. GLib's worker pool keeps an idle thread for 15 s
  // after its last task: waiting for that one cost each batch 15 s.
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator(proc + "/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (!name.starts_with("pool")) ++s.threads;
  }
  return s;
}

struct NearbyProcesses : ::testing::Test {
  Scratch scratch;
  std::string discovery = scratch / "discovery";

  void SetUp() override {
    std::filesystem::create_directories(discovery);
    std::printf("discovery: %s\n", withAvahi() ? "avahi-daemon on a private network" : "files in a shared folder");
  }
  // GIO's TLS handshakes ran on pooled threads; idle ones that stayed to the
  // end of the process trip the leak checker's scan of their thread storage.
  void TearDown() override { g_thread_pool_stop_unused_threads(); }
  std::unique_ptr<NearbyDiscovery> makeDiscovery() const {
    return withAvahi() ? makeAvahiDiscovery() : makeFolderDiscovery(discovery);
  }
  std::vector<std::string> common(const std::string& downloads) const {
    std::vector<std::string> a;
    if (!withAvahi()) a = {"--folder-discovery", discovery};
    if (!downloads.empty()) a.insert(a.end(), {"--downloads", downloads});
    return a;
  }
  std::unique_ptr<Tool> sender(const std::string& file, const std::string& code,
                               const std::vector<std::string>& extra = {},
                               const std::vector<std::string>& env = {}) const {
    auto a = common("");
    a.insert(a.end(), extra.begin(), extra.end());
    a.insert(a.end(), {"--stay", "send", file, code});
    return std::make_unique<Tool>(a, env);
  }
  std::unique_ptr<Tool> receiver(const std::string& downloads, const std::string& code,
                                 const std::vector<std::string>& extra = {},
                                 const std::vector<std::string>& env = {}) const {
    std::filesystem::create_directories(downloads);
    auto a = common(downloads);
    a.insert(a.end(), extra.begin(), extra.end());
    a.insert(a.end(), {"receive", code});
    return std::make_unique<Tool>(a, env);
  }
  // The first advertisement heard, the way a receiver hears it, but for
  // those at ports in besides (of devices already gone, say).
  NearbyDiscovery::Found advertisement(const std::vector<int>& besides = {}) const {
    auto d = makeDiscovery();
    std::mutex m;
    std::condition_variable cv;
    std::optional<NearbyDiscovery::Found> found;
    d->onFound = [&](const NearbyDiscovery::Found& f) {
      std::lock_guard lock(m);
      if (!found && std::find(besides.begin(), besides.end(), f.port) == besides.end()) found = f;
      cv.notify_all();
    };
    d->browse();
    {
      std::unique_lock lock(m);
      cv.wait_for(lock, kWait, [&] { return found.has_value(); });
    }
    d->stopBrowsing();
    return found.value_or(NearbyDiscovery::Found{});
  }
};

}  // namespace brim::test
