// The nearby link, in this order: the certificate and the code's proof;
// stream helpers, the invitation's deadline and the progress reports; the
// shared state (Impl) with the advertiser's side of a session (serve,
// sendFile) and the inviter's (join); the link's operations.
#include "platform/TlsNearbyLink.h"

#include "base/GlibHandles.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace brim {

namespace {

constexpr char kMagic[4] = {'V', 'D', 'R', '1'};
constexpr std::size_t kProofBytes = 32;
constexpr std::size_t kChunk = 64 * 1024;
constexpr std::size_t kMaxNameBytes = 4096;
constexpr Seconds kProofWait{30};

using Proof = std::array<unsigned char, kProofBytes>;

// A self-signed certificate with its key, for this process only.
GObjectPtr<GTlsCertificate> makeCertificate() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* x = X509_new();
  GObjectPtr<GTlsCertificate> out;
  if (key && x) {
    std::uint64_t serial = 0;
    RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial);
    X509_set_version(x, 2);
    ASN1_INTEGER_set_uint64(X509_get_serialNumber(x), serial >> 1);
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 7 * 24 * 3600);
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("brimlet"), -1, -1, 0);
    X509_set_issuer_name(x, name);
    BIO* bio = BIO_new(BIO_s_mem());
    if (X509_sign(x, key, EVP_sha256()) > 0 && bio && PEM_write_bio_X509(bio, x) == 1 &&
        PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1) {
      char* data = nullptr;
      long n = BIO_get_mem_data(bio, &data);
      std::string pem(data, std::size_t(n));
      GError* error = nullptr;
      out.reset(g_tls_certificate_new_from_pem(pem.c_str(), gssize(pem.size()), &error));
      GErrorPtr failed(error);
      OPENSSL_cleanse(pem.data(), pem.size());
      if (failed) std::fprintf(stderr, "brimlet: nearby certificate: %s\n", failed->message);
    }
    if (bio) BIO_free(bio);
  }
  X509_free(x);
  EVP_PKEY_free(key);
  return out;
}

std::string derOf(GTlsCertificate* cert) {
  GByteArray* der = nullptr;
  if (cert) g_object_get(cert, "certificate", &der, nullptr);
  if (!der) return {};
  std::string out(reinterpret_cast<const char*>(der->data), der->len);
  g_byte_array_unref(der);
  return out;
}

// The code's proof, bound to the advertiser's certificate: it is worth
// nothing on any other session.
Proof proofOf(const std::string& code, const std::string& advertiserDer) {
  unsigned char certHash[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(advertiserDer.data()), advertiserDer.size(), certHash);
  std::string message = "veydrop invite";
  message.append(reinterpret_cast<const char*>(certHash), sizeof certHash);
  Proof out{};
  unsigned int n = 0;
  HMAC(EVP_sha256(), code.data(), int(code.size()), reinterpret_cast<const unsigned char*>(message.data()),
       message.size(), out.data(), &n);
  return out;
}

bool readExact(GIOStream* io, void* buf, std::size_t n, GCancellable* cancel) {
  gsize got = 0;
  return g_input_stream_read_all(g_io_stream_get_input_stream(io), buf, n, &got, cancel, nullptr) && got == n;
}

bool writeExact(GIOStream* io, const void* buf, std::size_t n, GCancellable* cancel) {
  gsize put = 0;
  return g_output_stream_write_all(g_io_stream_get_output_stream(io), buf, n, &put, cancel, nullptr) && put == n;
}

void putBE(std::string& out, std::uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(char((v >> (8 * i)) & 0xff));
}

std::uint64_t getBE(const unsigned char* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

// Cancels a session when a time limit passes before clear().
class Deadline {
 public:
  Deadline(Seconds limit, GCancellable* cancel) {
    thread_ = std::thread([this, limit, cancel] {
      std::unique_lock lock(mutex_);
      if (!wake_.wait_for(lock, limit, [this] { return cleared_; })) g_cancellable_cancel(cancel);
    });
  }
  ~Deadline() { clear(); }
  void clear() {
    {
      std::lock_guard lock(mutex_);
      cleared_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool cleared_ = false;
  std::thread thread_;
};

// Reports the fraction done when it has moved by a hundredth.
class Progress {
 public:
  Progress(std::uint64_t total, std::function<void(double)> report) : total_(total), report_(std::move(report)) {}
  void add(std::uint64_t n) {
    done_ += n;
    int percent = total_ ? int(done_ * 100 / total_) : 100;
    if (percent != last_) {
      last_ = percent;
      report_(total_ ? double(done_) / double(total_) : 1.0);
    }
  }

 private:
  std::uint64_t total_, done_ = 0;
  int last_ = -1;
  std::function<void(double)> report_;
};

}  // namespace

struct TlsNearbyLink::Impl : std::enable_shared_from_this<Impl> {
  struct Session {
    enum class Decision { none, accepted, declined };
    NearbyPeerId id = 0;
    GObjectPtr<GCancellable> cancel{g_cancellable_new()};
    Decision decision = Decision::none;
    std::optional<std::pair<std::string, std::string>> file;  // path, name
    bool ended = false;
    bool dropped = false;  // ended by disconnect(): it reports nothing more
    std::thread thread;
  };

  NearbyLink* owner = nullptr;  // main thread only
  std::unique_ptr<NearbyDiscovery> discovery;

  std::mutex mutex;  // guards everything below
  std::condition_variable changed;
  NearbyPeerId lastId = 0;
  std::map<NearbyPeerId, std::shared_ptr<Session>> sessions;
  std::vector<std::shared_ptr<Session>> retired;  // ended by disconnect(), joined later
  std::map<NearbyPeerId, NearbyDiscovery::Found> found;
  std::map<std::string, NearbyPeerId> foundIds;
  std::string code;
  std::string receiveFolder;
  GObjectPtr<GTlsCertificate> certificate;
  std::string certificateDer;

  // Accepting (main thread only).
  GObjectPtr<GSocketListener> listener;
  GObjectPtr<GCancellable> acceptCancel;
  std::thread acceptThread;

  // Runs fn with the link on the main queue, unless the link is gone by then.
  template <class F>
  void post(F fn) {
    MainQueue::main().post([weak = weak_from_this(), fn = std::move(fn)]() mutable {
      if (auto self = weak.lock(); self && self->owner) fn(*self->owner);
    });
  }

  // Like post(), for an event of session s: dropped once disconnect() ended it.
  template <class F>
  void postFor(const std::shared_ptr<Session>& s, F fn) {
    post([this, s, fn = std::move(fn)](NearbyLink& l) mutable {
      {
        std::lock_guard lock(mutex);
        if (s->dropped) return;
      }
      fn(l);
    });
  }

  std::shared_ptr<Session> newSession() {
    auto s = std::make_shared<Session>();
    std::lock_guard lock(mutex);
    s->id = ++lastId;
    sessions[s->id] = s;
    return s;
  }

  // Waits until pred holds or the session is cancelled; whether pred holds.
  template <class P>
  bool waitFor(Session& s, P pred) {
    std::unique_lock lock(mutex);
    while (!pred()) {
      if (g_cancellable_is_cancelled(s.cancel.get())) return false;
      changed.wait_for(lock, std::chrono::milliseconds(100));
    }
    return true;
  }

  void endSession(const std::shared_ptr<Session>& s, bool reportDrop) {
    {
      std::lock_guard lock(mutex);
      s->ended = true;
    }
    if (reportDrop) {
      postFor(s, [id = s->id](NearbyLink& l) {
        if (l.onPeerState) l.onPeerState(id, NearbyPeerState::notConnected);
      });
    }
  }

  void stopAccepting() {
    if (acceptCancel) g_cancellable_cancel(acceptCancel.get());
    if (acceptThread.joinable()) acceptThread.join();
    if (listener) g_socket_listener_close(listener.get());
    listener.reset();
    acceptCancel.reset();
  }

  // Joins the threads of sessions that have ended (main thread).
  void reap() {
    std::vector<std::shared_ptr<Session>> done;
    {
      std::lock_guard lock(mutex);
      for (auto it = retired.begin(); it != retired.end();) {
        if ((*it)->ended) {
          done.push_back(*it);
          it = retired.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (auto& s : done)
      if (s->thread.joinable()) s->thread.join();
  }

  // The advertiser's side of one incoming connection (its own thread).
  void serve(std::shared_ptr<Session> s, GObjectPtr<GSocketConnection> connection, std::string secret) {
    GCancellable* cancel = s->cancel.get();
    Deadline deadline(kProofWait, cancel);
    GObjectPtr<GIOStream> tls(g_tls_server_connection_new(G_IO_STREAM(connection.get()), certificate.get(), nullptr));
    if (!tls || !g_tls_connection_handshake(G_TLS_CONNECTION(tls.get()), cancel, nullptr)) return endSession(s, false);
    std::array<unsigned char, sizeof kMagic + kProofBytes> hello{};
    if (!readExact(tls.get(), hello.data(), hello.size(), cancel) ||
        std::memcmp(hello.data(), kMagic, sizeof kMagic) != 0)
      return endSession(s, false);
    Proof expected = proofOf(secret, certificateDer);
    OPENSSL_cleanse(secret.data(), secret.size());
    if (CRYPTO_memcmp(expected.data(), hello.data() + sizeof kMagic, kProofBytes) != 0)
      return endSession(s, false);  // heard no further, never reported

    postFor(s, [id = s->id](NearbyLink& l) {
      if (l.onInvitation) l.onInvitation(id, "");
    });
    if (!waitFor(*s, [&] { return s->decision != Session::Decision::none; }) ||
        s->decision == Session::Decision::declined)
      return endSession(s, false);
    if (!writeExact(tls.get(), "A", 1, cancel)) return endSession(s, true);
    deadline.clear();
    postFor(s, [id = s->id](NearbyLink& l) {
      if (l.onPeerState) l.onPeerState(id, NearbyPeerState::connected);
    });
    if (!waitFor(*s, [&] { return s->file.has_value(); })) return endSession(s, true);
    const bool sent = sendFile(s, tls.get(), s->file->first, s->file->second);
    postFor(s, [id = s->id, sent](NearbyLink& l) {
      if (l.onSendFinished) l.onSendFinished(id, sent);
    });
    g_io_stream_close(tls.get(), nullptr, nullptr);
    endSession(s, true);
  }

  bool sendFile(const std::shared_ptr<Session>& s, GIOStream* tls, const std::string& path, const std::string& name) {
    GCancellable* cancel = s->cancel.get();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || name.size() > kMaxNameBytes) {
      if (fd >= 0) ::close(fd);
      return false;
    }
    std::string header = "F";
    putBE(header, name.size(), 2);
    header += name;
    putBE(header, std::uint64_t(st.st_size), 8);
    bool ok = writeExact(tls, header.data(), header.size(), cancel);
    Progress progress(std::uint64_t(st.st_size), [this, s](double f) {
      postFor(s, [id = s->id, f](NearbyLink& l) {
        if (l.onProgress) l.onProgress(id, f);
      });
    });
    std::vector<char> buf(kChunk);
    std::uint64_t left = std::uint64_t(st.st_size);
    while (ok && left > 0) {
      ssize_t n = ::read(fd, buf.data(), std::min<std::uint64_t>(left, buf.size()));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = false;
        break;
      }
      ok = writeExact(tls, buf.data(), std::size_t(n), cancel);
      left -= std::uint64_t(n);
      progress.add(std::uint64_t(n));
    }
    ::close(fd);
    char ack = 0;
    return ok && readExact(tls, &ack, 1, cancel) && ack == 'K';
  }

  // The inviter's side (its own thread).
  void join(std::shared_ptr<Session> s, NearbyDiscovery::Found peer, std::string secret, Seconds timeout,
            std::string folder) {
    GCancellable* cancel = s->cancel.get();
    Deadline deadline(timeout, cancel);
    GObjectPtr<GSocketClient> client(g_socket_client_new());
    GObjectPtr<GSocketConnection> connection(
        g_socket_client_connect_to_host(client.get(), peer.host.c_str(), guint16(peer.port), cancel, nullptr));
    if (!connection) return endSession(s, true);
    GObjectPtr<GIOStream> tls(g_tls_client_connection_new(G_IO_STREAM(connection.get()), nullptr, nullptr));
    if (!tls) return endSession(s, true);
    // Any certificate: what binds the session to the right device is the code's proof.
    SignalConnection acceptAny(tls.get(), "accept-certificate",
                               G_CALLBACK(+[](GTlsConnection*, GTlsCertificate*, GTlsCertificateFlags, gpointer)
                                              -> gboolean { return TRUE; }),
                               nullptr);
    if (!g_tls_connection_handshake(G_TLS_CONNECTION(tls.get()), cancel, nullptr)) return endSession(s, true);
    std::string der = derOf(g_tls_connection_get_peer_certificate(G_TLS_CONNECTION(tls.get())));
    Proof proof = proofOf(secret, der);
    OPENSSL_cleanse(secret.data(), secret.size());
    std::string hello(kMagic, sizeof kMagic);
    hello.append(reinterpret_cast<const char*>(proof.data()), proof.size());
    char answer = 0;
    if (!writeExact(tls.get(), hello.data(), hello.size(), cancel) || !readExact(tls.get(), &answer, 1, cancel) ||
        answer != 'A')
      return endSession(s, true);
    deadline.clear();
    postFor(s, [id = s->id](NearbyLink& l) {
      if (l.onPeerState) l.onPeerState(id, NearbyPeerState::connected);
    });

    unsigned char head[3];
    if (!readExact(tls.get(), head, sizeof head, cancel) || head[0] != 'F') return endSession(s, true);
    const std::size_t nameBytes = std::size_t(getBE(head + 1, 2));
    std::string name(nameBytes, '\0');
    unsigned char sizeBytes[8];
    if (nameBytes > kMaxNameBytes || !readExact(tls.get(), name.data(), nameBytes, cancel) ||
        !readExact(tls.get(), sizeBytes, sizeof sizeBytes, cancel))
      return endSession(s, true);
    const std::uint64_t size = getBE(sizeBytes, 8);
    postFor(s, [id = s->id, name](NearbyLink& l) {
      if (l.onStartReceiving) l.onStartReceiving(id, name);
    });

    std::string temporary = folder + "/.veydrop-XXXXXX";
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    // A received file is an ordinary one, readable as any download is.
    bool ok = fd >= 0 && ::fchmod(fd, 0644) == 0;
    Progress progress(size, [this, s](double f) {
      postFor(s, [id = s->id, f](NearbyLink& l) {
        if (l.onProgress) l.onProgress(id, f);
      });
    });
    std::vector<char> buf(kChunk);
    std::uint64_t left = size;
    while (ok && left > 0) {
      const std::size_t want = std::size_t(std::min<std::uint64_t>(left, buf.size()));
      gssize n = g_input_stream_read(g_io_stream_get_input_stream(tls.get()), buf.data(), want, cancel, nullptr);
      if (n <= 0) {
        ok = false;
        break;
      }
      for (gssize put = 0; ok && put < n;) {
        ssize_t w = ::write(fd, buf.data() + put, std::size_t(n - put));
        if (w < 0 && errno == EINTR) continue;
        ok = w > 0;
        if (ok) put += w;
      }
      left -= std::uint64_t(n);
      progress.add(std::uint64_t(n));
    }
    if (fd >= 0 && ::close(fd) != 0) ok = false;
    if (ok) ok = writeExact(tls.get(), "K", 1, cancel);
    if (!ok && fd >= 0) ::unlink(temporary.c_str());
    std::optional<std::string> arrived = ok ? std::optional(temporary) : std::nullopt;
    post([this, s, name, arrived](NearbyLink& l) {
      bool dropped;
      {
        std::lock_guard lock(mutex);
        dropped = s->dropped;
      }
      if (!dropped && l.onFinishReceiving) {
        l.onFinishReceiving(s->id, name, arrived);
      } else if (arrived) {
        ::unlink(arrived->c_str());  // nobody takes it any more
      }
    });
    g_io_stream_close(tls.get(), nullptr, nullptr);
    endSession(s, true);
  }
};

TlsNearbyLink::TlsNearbyLink(std::unique_ptr<NearbyDiscovery> discovery) : impl_(std::make_shared<Impl>()) {
  BRIM_ASSERT_MAIN();
  impl_->owner = this;
  impl_->discovery = std::move(discovery);
  std::weak_ptr<Impl> weak = impl_;
  // The discovery's thread: keep what was found, then tell the main thread.
  impl_->discovery->onFound = [weak](const NearbyDiscovery::Found& f) {
    auto impl = weak.lock();
    if (!impl) return;
    NearbyPeerId id;
    {
      std::lock_guard lock(impl->mutex);
      auto it = impl->foundIds.find(f.key);
      if (it != impl->foundIds.end()) {
        impl->found[it->second] = f;  // another address of a device already told
        return;
      }
      id = ++impl->lastId;
      impl->foundIds[f.key] = id;
      impl->found[id] = f;
    }
    impl->post([id, f](NearbyLink& l) {
      if (l.onFoundPeer) l.onFoundPeer(id, f.displayName, f.info);
    });
  };
  impl_->discovery->onLost = [weak](const std::string& key) {
    auto impl = weak.lock();
    if (!impl) return;
    NearbyPeerId id;
    {
      std::lock_guard lock(impl->mutex);
      auto it = impl->foundIds.find(key);
      if (it == impl->foundIds.end()) return;
      id = it->second;
      impl->foundIds.erase(it);
    }
    impl->post([id](NearbyLink& l) {
      if (l.onLostPeer) l.onLostPeer(id);
    });
  };
}

TlsNearbyLink::~TlsNearbyLink() {
  impl_->owner = nullptr;
  impl_->discovery->stopBrowsing();
  impl_->discovery->stopAdvertising();
  impl_->stopAccepting();
  disconnect();
  std::vector<std::shared_ptr<Impl::Session>> all;
  {
    std::lock_guard lock(impl_->mutex);
    all = std::move(impl_->retired);
  }
  for (auto& s : all)
    if (s->thread.joinable()) s->thread.join();
  // Discovery threads hold the impl only weakly; it goes with the discovery.
  impl_->discovery.reset();
}

void TlsNearbyLink::startAdvertising(const std::string& displayName, const NearbyInfo& info, const std::string& code) {
  stopAdvertising();
  Impl& i = *impl_;
  if (!i.certificate) {
    i.certificate = makeCertificate();
    i.certificateDer = derOf(i.certificate.get());
  }
  if (!i.certificate) return;
  {
    std::lock_guard lock(i.mutex);
    i.code = code;
  }
  i.listener.reset(g_socket_listener_new());
  guint16 port = g_socket_listener_add_any_inet_port(i.listener.get(), nullptr, nullptr);
  if (port == 0) {
    i.listener.reset();
    return;
  }
  i.acceptCancel.reset(g_cancellable_new());
  // Joined by stopAccepting() before the listener and the impl go.
  i.acceptThread = std::thread([impl = impl_.get(), listener = i.listener.get(), cancel = i.acceptCancel.get()] {
    for (;;) {
      GObjectPtr<GSocketConnection> connection(g_socket_listener_accept(listener, nullptr, cancel, nullptr));
      if (!connection) return;
      auto s = impl->newSession();
      std::string secret;
      {
        std::lock_guard lock(impl->mutex);
        secret = impl->code;
      }
      std::lock_guard lock(impl->mutex);
      // Joined at disconnect() or when the link goes.
      s->thread = std::thread([impl, s, connection = std::move(connection), secret = std::move(secret)]() mutable {
        impl->serve(s, std::move(connection), std::move(secret));
      });
    }
  });
  i.discovery->advertise(displayName, port, info);
}

void TlsNearbyLink::stopAdvertising() {
  impl_->discovery->stopAdvertising();
  impl_->stopAccepting();
}

void TlsNearbyLink::startBrowsing(const std::string& receiveFolder) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->receiveFolder = receiveFolder;
  }
  impl_->discovery->browse();
}

void TlsNearbyLink::stopBrowsing() {
  impl_->discovery->stopBrowsing();
  std::lock_guard lock(impl_->mutex);
  impl_->found.clear();
  impl_->foundIds.clear();
}

void TlsNearbyLink::accept(NearbyPeerId peer) {
  std::lock_guard lock(impl_->mutex);
  if (auto it = impl_->sessions.find(peer); it != impl_->sessions.end())
    it->second->decision = Impl::Session::Decision::accepted;
  impl_->changed.notify_all();
}

void TlsNearbyLink::decline(NearbyPeerId peer) {
  std::lock_guard lock(impl_->mutex);
  if (auto it = impl_->sessions.find(peer); it != impl_->sessions.end())
    it->second->decision = Impl::Session::Decision::declined;
  impl_->changed.notify_all();
}

void TlsNearbyLink::invite(NearbyPeerId peer, const std::string& code, Seconds timeout) {
  std::optional<NearbyDiscovery::Found> found;
  std::string folder;
  {
    std::lock_guard lock(impl_->mutex);
    if (auto it = impl_->found.find(peer); it != impl_->found.end()) found = it->second;
    folder = impl_->receiveFolder;
  }
  if (!found) {
    impl_->post([peer](NearbyLink& l) {
      if (l.onPeerState) l.onPeerState(peer, NearbyPeerState::notConnected);
    });
    return;
  }
  auto s = std::make_shared<Impl::Session>();
  s->id = peer;
  std::lock_guard lock(impl_->mutex);
  if (auto it = impl_->sessions.find(peer); it != impl_->sessions.end()) {
    // Its thread goes on alone until disconnect() or the link's end joins it.
    impl_->retired.push_back(it->second);
  }
  impl_->sessions[peer] = s;
  // Joined at disconnect() or when the link goes.
  s->thread = std::thread([impl = impl_.get(), s, f = *found, code, timeout, folder] {
    impl->join(s, f, code, timeout, folder);
  });
}

void TlsNearbyLink::sendFile(NearbyPeerId peer, const std::string& path, const std::string& name) {
  std::lock_guard lock(impl_->mutex);
  if (auto it = impl_->sessions.find(peer); it != impl_->sessions.end()) it->second->file = {path, name};
  impl_->changed.notify_all();
}

void TlsNearbyLink::disconnect() {
  {
    std::lock_guard lock(impl_->mutex);
    for (auto& [id, s] : impl_->sessions) {
      s->dropped = true;
      g_cancellable_cancel(s->cancel.get());
      impl_->retired.push_back(s);
    }
    impl_->sessions.clear();
    impl_->changed.notify_all();
  }
  impl_->reap();
}

}  // namespace brim
