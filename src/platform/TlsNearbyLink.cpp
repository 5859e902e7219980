// The nearby link, in this order: the certificates and the channel both
// sides prove the code over; stream helpers, the sessions' watchdog, the
// progress reports, the receive folder's leftovers and the proofs' budget;
// the shared state (Impl) with the sessions' threads and turns (advertiser:
// connections waiting for a place; inviter: invitations waiting for one),
// each side's proof, the advertiser's side of a session (serve, sendFile)
// and the inviter's (knock, join); the link's operations.
#include "platform/TlsNearbyLink.h"

#include "base/GlibHandles.h"
#include "base/WorkQueue.h"
#include "platform/CPace.h"

#include <dirent.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace brim {

namespace {

constexpr char kMagic[4] = {'V', 'D', 'R', '2'};
constexpr std::size_t kChunk = 64 * 1024;
constexpr std::size_t kMaxNameBytes = 4096;
constexpr const char* kTemporaryPrefix = ".veydrop-";
// What tells a file this link is writing from one a sender named alike: an
// extended attribute no sender can give, taken off before the file is handed
// over.
constexpr const char* kPartialMark = "user.brimlet.partial";
// Invitations that wait for a place: per address (one runs at a time) and in
// all. Further ones end at once.
constexpr std::size_t kWaitingPerAddress = 16;
constexpr std::size_t kWaitingInAll = 64;

using Clock = std::chrono::steady_clock;

template <std::size_t N>
std::string asString(const std::array<unsigned char, N>& a) {
  return std::string(reinterpret_cast<const char*>(a.data()), N);
}

void wipe(std::string& secret) { OPENSSL_cleanse(secret.data(), secret.size()); }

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

// The SHA-256 digest of a certificate's DER form.
std::string digestOf(const std::string& der) {
  unsigned char out[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(der.data()), der.size(), out);
  return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

// What both sides see of the TLS channel: the advertiser's certificate's
// digest, then the inviter's. A peer in the middle shows each side another
// certificate, so the two sides' proofs no longer meet.
std::string channelOf(const std::string& advertiserDer, const std::string& inviterDer) {
  return digestOf(advertiserDer) + digestOf(inviterDer);
}

std::string derOfPeer(GIOStream* tls) {
  return derOf(g_tls_connection_get_peer_certificate(G_TLS_CONNECTION(tls)));
}

gboolean acceptAnyCertificate(GTlsConnection*, GTlsCertificate*, GTlsCertificateFlags, gpointer) { return TRUE; }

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

// Cancels a session that stalls (nothing moved for `stall`) or outlives its
// deadline. Stops when it goes.
class Watchdog {
 public:
  using Clock = std::chrono::steady_clock;
  Watchdog(Seconds stall, GCancellable* cancel)
      : stall_(std::chrono::duration_cast<Clock::duration>(stall)), last_(Clock::now()) {
    thread_ = std::thread([this, cancel] {
      std::unique_lock lock(mutex_);
      // The wake time is taken again after every notify: a deadline set by
      // within() may come long before the stall time the thread slept for.
      while (!stopped_) {
        const auto wake = std::min(last_ + stall_, deadline_);
        if (Clock::now() >= wake) {
          g_cancellable_cancel(cancel);
          return;
        }
        wake_.wait_until(lock, wake);
      }
    });
  }
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  // Something moved: the stall is counted from now.
  void moved() {
    std::lock_guard lock(mutex_);
    last_ = Clock::now();
  }
  // The session must end within limit from now (replacing an earlier deadline).
  void within(Seconds limit) {
    {
      std::lock_guard lock(mutex_);
      const auto now = Clock::now();
      last_ = now;
      deadline_ = limit.count() >= 1e9 ? Clock::time_point::max() - stall_
                                       : now + std::chrono::duration_cast<Clock::duration>(limit);
    }
    wake_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  const Clock::duration stall_;
  Clock::time_point last_;
  Clock::time_point deadline_ = Clock::time_point::max() - stall_;
  bool stopped_ = false;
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

// Removes the files of transfers that a killed receiver left in folder:
// those that carry the mark and that no running receiver holds locked. A
// file a sender named like them has no mark and stays. Reads the whole
// folder: off the main thread.
void removeLeftovers(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const int dfd = ::dirfd(dir);
  while (dirent* e = ::readdir(dir)) {
    if (std::strncmp(e->d_name, kTemporaryPrefix, std::strlen(kTemporaryPrefix)) != 0) continue;
    int fd = ::openat(dfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::fgetxattr(fd, kPartialMark, nullptr, 0) >= 0 &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0)
      ::unlinkat(dfd, e->d_name, 0);
    ::close(fd);
  }
  ::closedir(dir);
}

// The proofs of one offer, or of one receive. A peer whose proof failed may
// have tested one guess of the code; once `limit` have failed, no proof runs
// any more. Proofs under way count against the limit, so that peers in step
// cannot pass it together. Guarded by the link's mutex.
class ProofBudget {
 public:
  // Whether one more proof may run; it is under way until settled.
  bool open(int limit) {
    if (failed_ + running_ >= limit) return false;
    ++running_;
    return true;
  }
  // A proof ended, of this round (counted) or of an earlier one; whether it
  // was the failure that spent the budget.
  bool settle(bool proven, bool thisRound, int limit) {
    --running_;
    return !proven && thisRound && ++failed_ == limit;
  }
  bool spent(int limit) const { return failed_ >= limit; }
  // A new round; proofs of the last one still under way keep their place.
  void renew() { failed_ = 0; }

 private:
  int running_ = 0, failed_ = 0;
};

}  // namespace

struct TlsNearbyLink::Impl : std::enable_shared_from_this<Impl> {
  struct Session {
    enum class Decision { none, accepted, declined };
    NearbyPeerId id = 0;
    bool serving = false;  // the advertiser's side
    bool inviting = false;  // the inviter's side
    std::uint64_t round = 0;  // the offer (serving) or the receive (inviting) it belongs to
    std::string address;  // inviting: the advertiser's, when invited
    bool connected = false;  // inviting: the advertiser let it in
    GObjectPtr<GCancellable> cancel{g_cancellable_new()};
    Decision decision = Decision::none;
    std::optional<std::pair<std::string, std::string>> file;  // path, name
    bool dropped = false;  // ended by disconnect(): it reports nothing more
    std::thread thread;
  };
  struct Invitation {
    std::shared_ptr<Session> session;
    std::string code;
    Clock::time_point deadline;
  };
  // How an invitation's try at the advertiser ended.
  enum class Answer {
    accepted,    // let in: the session goes on
    turnedAway,  // closed, refused or unanswered before the advertiser's proof: worth another try
    refused,     // declined, or a failed proof on either side: no other try
  };

  NearbyLink* owner = nullptr;  // main thread only
  std::unique_ptr<NearbyDiscovery> discovery;
  Limits limits;  // set before any thread starts
  // Made on the main thread before the first session starts, then only read.
  GObjectPtr<GTlsCertificate> certificate;
  std::string certificateDer;

  std::mutex mutex;  // guards everything below
  std::condition_variable changed;
  NearbyPeerId lastId = 0;
  std::map<NearbyPeerId, std::shared_ptr<Session>> sessions;  // running sessions, by peer
  std::vector<std::shared_ptr<Session>> unjoined;  // every session whose thread is not joined yet
  int serving = 0;  // advertiser's sessions still running
  // The advertiser's offer: whether connections are taken, those waiting for
  // a place (oldest first), and its proofs.
  bool accepting = false;
  std::deque<GObjectPtr<GSocketConnection>> parked;
  std::uint64_t offer = 0;
  ProofBudget offerProofs;
  // The inviter's receive: invitations waiting for a place (oldest first),
  // the addresses of those running, and its proofs.
  std::deque<Invitation> waitingInvitations;
  std::set<std::string> addressesInvited;
  std::uint64_t browse = 0;
  ProofBudget browseProofs;
  std::map<NearbyPeerId, NearbyDiscovery::Found> found;
  std::map<std::string, NearbyPeerId> foundIds;
  std::string code;
  std::string receiveFolder;
  std::int64_t maxBytes = 0;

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

  void ensureCertificate() {
    if (certificate) return;
    certificate = makeCertificate();
    certificateDer = derOf(certificate.get());
  }

  // Runs body on a thread of its own for session s, which is joined from the
  // main queue as soon as body returns; its place goes to the next in turn.
  // Called with mutex held.
  template <class F>
  void start(const std::shared_ptr<Session>& s, F body) {
    unjoined.push_back(s);
    // The impl outlives the thread: the link's destructor joins every unjoined one.
    s->thread = std::thread([this, s, body = std::move(body)]() mutable {
      body();
      {
        std::lock_guard lock(mutex);
        if (auto it = sessions.find(s->id); it != sessions.end() && it->second == s) sessions.erase(it);
        if (s->serving) {
          --serving;
          serveWaiting();
        }
        if (s->inviting) {
          addressesInvited.erase(s->address);
          startInvitations();
        }
      }
      MainQueue::main().post([weak = weak_from_this(), s] {
        if (auto self = weak.lock()) self->joinThread(s);
      });
    });
  }

  void joinThread(const std::shared_ptr<Session>& s) {
    {
      std::lock_guard lock(mutex);
      auto it = std::find(unjoined.begin(), unjoined.end(), s);
      if (it == unjoined.end()) return;
      unjoined.erase(it);
    }
    if (s->thread.joinable()) s->thread.join();
  }

  // Serves connection on a session of its own. Called with mutex held.
  void startServing(GObjectPtr<GSocketConnection> connection) {
    auto s = std::make_shared<Session>();
    s->id = ++lastId;
    s->serving = true;
    s->round = offer;
    sessions[s->id] = s;
    ++serving;
    start(s, [this, s, connection = std::move(connection), secret = code]() mutable {
      serve(s, std::move(connection), std::move(secret));
    });
  }

  // A free place goes to the connection that has waited longest. Called with
  // mutex held.
  void serveWaiting() {
    while (accepting && serving < limits.maxSessions && !parked.empty()) {
      auto next = std::move(parked.front());
      parked.pop_front();
      startServing(std::move(next));
    }
  }

  // Ends the invitations whose time is up, then starts the oldest of those
  // whose address has none running, while places are free. Called with
  // mutex held.
  void startInvitations() {
    const auto now = Clock::now();
    for (auto it = waitingInvitations.begin(); it != waitingInvitations.end();) {
      if (it->deadline > now) {
        ++it;
        continue;
      }
      reportDropped(it->session);
      it = waitingInvitations.erase(it);
    }
    while (int(addressesInvited.size()) < limits.invitations) {
      auto next = std::find_if(waitingInvitations.begin(), waitingInvitations.end(),
                               [&](const Invitation& w) { return !addressesInvited.count(w.session->address); });
      if (next == waitingInvitations.end()) return;
      Invitation w = std::move(*next);
      waitingInvitations.erase(next);
      addressesInvited.insert(w.session->address);
      start(w.session, [this, w]() mutable { join(w.session, std::move(w.code), w.deadline); });
    }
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

  // Waits for d unless the session is cancelled first; whether it was not.
  bool rest(Session& s, Seconds d) {
    const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(d);
    std::unique_lock lock(mutex);
    while (!g_cancellable_is_cancelled(s.cancel.get())) {
      if (Clock::now() >= until) return true;
      changed.wait_until(lock, std::min(until, Clock::now() + std::chrono::milliseconds(100)));
    }
    return false;
  }

  void reportDropped(const std::shared_ptr<Session>& s) {
    postFor(s, [id = s->id](NearbyLink& l) {
      if (l.onPeerState) l.onPeerState(id, NearbyPeerState::notConnected);
    });
  }

  void stopAccepting() {
    {
      std::lock_guard lock(mutex);
      accepting = false;
      parked.clear();
    }
    if (acceptCancel) g_cancellable_cancel(acceptCancel.get());
    if (acceptThread.joinable()) acceptThread.join();
    if (listener) g_socket_listener_close(listener.get());
    listener.reset();
    acceptCancel.reset();
  }

  static bool read(GIOStream* io, void* buf, std::size_t n, GCancellable* cancel, Watchdog& dog) {
    if (!readExact(io, buf, n, cancel)) return false;
    dog.moved();
    return true;
  }
  static bool write(GIOStream* io, const void* buf, std::size_t n, GCancellable* cancel, Watchdog& dog) {
    if (!writeExact(io, buf, n, cancel)) return false;
    dog.moved();
    return true;
  }

  // The time a file of size bytes may take, the time to start included.
  Seconds transferLimit(std::uint64_t size) const {
    return limits.grace + Seconds(double(size) / std::max(limits.floorBytesPerSecond, 1.0));
  }

  // One proof of the offer ended; the failure that spends its budget ends
  // the offer: nothing more is taken, and the advertisement goes.
  void settleOffer(const Session& s, bool proven) {
    std::lock_guard lock(mutex);
    if (!offerProofs.settle(proven, s.round == offer, limits.maxFailedProofs)) return;
    accepting = false;
    parked.clear();
    post([this, round = offer](NearbyLink& l) {
      {
        std::lock_guard lock(mutex);
        if (round != offer) return;  // a new offer began since
      }
      l.stopAdvertising();
      if (l.onProofLimit) l.onProofLimit();
    });
  }

  // One proof of the receive ended; the failure that spends its budget ends
  // the receive: every invitation not yet let in ends without a word, and
  // browsing stops.
  void settleBrowse(const Session& s, bool proven) {
    std::lock_guard lock(mutex);
    if (!browseProofs.settle(proven, s.round == browse, limits.maxFailedProofs)) return;
    waitingInvitations.clear();
    for (auto& other : unjoined) {
      if (!other->inviting || other->connected) continue;
      other->dropped = true;
      g_cancellable_cancel(other->cancel.get());
    }
    post([this, round = browse](NearbyLink& l) {
      {
        std::lock_guard lock(mutex);
        if (round != browse) return;  // a new receive began since
      }
      l.stopBrowsing();
      if (l.onProofLimit) l.onProofLimit();
    });
  }

  // The advertiser's half of the proof: whether the inviter proved the code.
  // Our confirmation goes first: it tells a peer without the code nothing but
  // that the one guess its share stood for was wrong. Each one sent is a
  // guess tested, drawn on the offer's budget.
  bool proveAsAdvertiser(const Session& s, GIOStream* tls, std::string secret, GCancellable* cancel,
                         Watchdog& dog) {
    const std::string inviterDer = derOfPeer(tls);
    std::array<unsigned char, sizeof kMagic + CPace::kSessionIdBytes + CPace::kShareBytes> hello{};
    if (inviterDer.empty() || !read(tls, hello.data(), hello.size(), cancel, dog) ||
        std::memcmp(hello.data(), kMagic, sizeof kMagic) != 0) {
      wipe(secret);
      return false;
    }
    const std::string sessionId(reinterpret_cast<const char*>(hello.data()) + sizeof kMagic, CPace::kSessionIdBytes);
    CPace pace(CPace::Role::responder, secret, sessionId, channelOf(certificateDer, inviterDer));
    wipe(secret);
    CPace::Share theirs{};
    std::memcpy(theirs.data(), hello.data() + sizeof kMagic + CPace::kSessionIdBytes, theirs.size());
    if (!pace.receive(theirs)) return false;
    {
      std::lock_guard lock(mutex);
      if (s.round != offer || !offerProofs.open(limits.maxFailedProofs)) return false;
    }
    const std::string reply = asString(pace.share()) + asString(pace.confirmation());
    CPace::Confirmation confirmation{};
    const bool proven = write(tls, reply.data(), reply.size(), cancel, dog) &&
                        read(tls, confirmation.data(), confirmation.size(), cancel, dog) &&
                        pace.confirms(confirmation);
    settleOffer(s, proven);
    return proven;
  }

  // The advertiser's side of one incoming connection (its own thread).
  void serve(const std::shared_ptr<Session>& s, GObjectPtr<GSocketConnection> connection, std::string secret) {
    GCancellable* cancel = s->cancel.get();
    Watchdog dog(limits.stall, cancel);
    dog.within(limits.proofWait);  // for the handshake
    GObjectPtr<GIOStream> tls(g_tls_server_connection_new(G_IO_STREAM(connection.get()), certificate.get(), nullptr));
    if (!tls) return wipe(secret);
    // The inviter shows a certificate of its own, which its proof is bound to.
    g_object_set(tls.get(), "authentication-mode", G_TLS_AUTHENTICATION_REQUIRED, nullptr);
    SignalConnection anyCertificate(tls.get(), "accept-certificate", G_CALLBACK(acceptAnyCertificate), nullptr);
    if (!g_tls_connection_handshake(G_TLS_CONNECTION(tls.get()), cancel, nullptr)) return wipe(secret);
    dog.within(limits.proofWait);  // and as long again for the proof
    if (!proveAsAdvertiser(*s, tls.get(), std::move(secret), cancel, dog)) return;  // heard no further, never reported

    postFor(s, [id = s->id](NearbyLink& l) {
      if (l.onInvitation) l.onInvitation(id, "");
    });
    if (!waitFor(*s, [&] { return s->decision != Session::Decision::none; })) return;
    if (s->decision == Session::Decision::declined) {
      // Said, so that a peer with the code does not take it for a full house.
      if (write(tls.get(), "N", 1, cancel, dog)) g_io_stream_close(tls.get(), nullptr, nullptr);
      return;
    }
    if (!write(tls.get(), "A", 1, cancel, dog)) return reportDropped(s);
    dog.within(limits.grace);
    postFor(s, [id = s->id](NearbyLink& l) {
      if (l.onPeerState) l.onPeerState(id, NearbyPeerState::connected);
    });
    if (!waitFor(*s, [&] { return s->file.has_value(); })) return reportDropped(s);
    const bool sent = sendFile(s, tls.get(), s->file->first, s->file->second, dog);
    postFor(s, [id = s->id, sent](NearbyLink& l) {
      if (l.onSendFinished) l.onSendFinished(id, sent);
    });
    g_io_stream_close(tls.get(), nullptr, nullptr);
    reportDropped(s);
  }

  bool sendFile(const std::shared_ptr<Session>& s, GIOStream* tls, const std::string& path, const std::string& name,
                Watchdog& dog) {
    GCancellable* cancel = s->cancel.get();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || name.size() > kMaxNameBytes) {
      if (fd >= 0) ::close(fd);
      return false;
    }
    dog.within(transferLimit(std::uint64_t(st.st_size)));
    std::string header = "F";
    putBE(header, name.size(), 2);
    header += name;
    putBE(header, std::uint64_t(st.st_size), 8);
    bool ok = write(tls, header.data(), header.size(), cancel, dog);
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
      ok = write(tls, buf.data(), std::size_t(n), cancel, dog);
      left -= std::uint64_t(n);
      progress.add(std::uint64_t(n));
    }
    ::close(fd);
    char ack = 0;
    return ok && read(tls, &ack, 1, cancel, dog) && ack == 'K';
  }

  // One try at the advertiser of session s, at peer: accepted (connection
  // and tls then hold the session), turned away before the advertiser
  // proved the code, or refused. Its proof goes first; ours follows only
  // once it checked, each check a guess drawn on the receive's budget.
  Answer knock(const Session& s, const NearbyDiscovery::Found& peer, const std::string& secret, Watchdog& dog,
               GObjectPtr<GSocketConnection>& connection, GObjectPtr<GIOStream>& tls) {
    GCancellable* cancel = s.cancel.get();
    GObjectPtr<GSocketClient> client(g_socket_client_new());
    connection.reset(
        g_socket_client_connect_to_host(client.get(), peer.host.c_str(), guint16(peer.port), cancel, nullptr));
    tls.reset(connection ? tlsClientOver(G_IO_STREAM(connection.get())) : nullptr);
    if (!tls) return Answer::turnedAway;
    g_tls_connection_set_certificate(G_TLS_CONNECTION(tls.get()), certificate.get());
    SignalConnection anyCertificate(tls.get(), "accept-certificate", G_CALLBACK(acceptAnyCertificate), nullptr);
    if (!g_tls_connection_handshake(G_TLS_CONNECTION(tls.get()), cancel, nullptr)) return Answer::turnedAway;
    const std::string advertiserDer = derOfPeer(tls.get());
    if (advertiserDer.empty()) return Answer::refused;
    const std::string sessionId = CPace::newSessionId();
    CPace pace(CPace::Role::initiator, secret, sessionId, channelOf(advertiserDer, certificateDer));
    const std::string hello = std::string(kMagic, sizeof kMagic) + sessionId + asString(pace.share());
    std::array<unsigned char, CPace::kShareBytes + CPace::kConfirmationBytes> reply{};
    if (!write(tls.get(), hello.data(), hello.size(), cancel, dog) ||
        !read(tls.get(), reply.data(), reply.size(), cancel, dog))
      return Answer::turnedAway;
    {
      std::lock_guard lock(mutex);
      if (s.round != browse || !browseProofs.open(limits.maxFailedProofs)) return Answer::refused;
    }
    CPace::Share theirs{};
    CPace::Confirmation confirmation{};
    std::memcpy(theirs.data(), reply.data(), theirs.size());
    std::memcpy(confirmation.data(), reply.data() + theirs.size(), confirmation.size());
    const bool proven = pace.receive(theirs) && pace.confirms(confirmation);
    settleBrowse(s, proven);
    if (!proven) return Answer::refused;
    const CPace::Confirmation mine = pace.confirmation();
    char answer = 0;
    if (!write(tls.get(), mine.data(), mine.size(), cancel, dog) || !read(tls.get(), &answer, 1, cancel, dog))
      return Answer::refused;
    return answer == 'A' ? Answer::accepted : Answer::refused;
  }

  // The inviter's side (its own thread): tries until the advertiser lets it
  // in, refuses it, goes, or the invitation's time is up.
  void join(const std::shared_ptr<Session>& s, std::string secret, Clock::time_point deadline) {
    std::string folder;
    std::int64_t max = 0;
    {
      std::lock_guard lock(mutex);
      folder = receiveFolder;
      max = maxBytes;
    }
    GCancellable* cancel = s->cancel.get();
    Watchdog dog(limits.stall, cancel);
    dog.within(std::chrono::duration_cast<Seconds>(deadline - Clock::now()));
    GObjectPtr<GSocketConnection> connection;
    GObjectPtr<GIOStream> tls;
    Answer answer = Answer::refused;
    // Turned away (its places taken, say), it tries again: soon, then every 2 s.
    for (Seconds pause{0.25};; pause = std::min(pause * 2, Seconds(2))) {
      std::optional<NearbyDiscovery::Found> peer;
      {
        std::lock_guard lock(mutex);
        if (auto it = found.find(s->id); it != found.end()) peer = it->second;
      }
      if (!peer) break;  // it went
      dog.moved();
      answer = knock(*s, *peer, secret, dog, connection, tls);
      if (answer != Answer::turnedAway || !rest(*s, pause)) break;
    }
    wipe(secret);
    if (answer != Answer::accepted) return reportDropped(s);
    {
      std::lock_guard lock(mutex);
      s->connected = true;
    }
    dog.within(limits.grace);
    postFor(s, [id = s->id](NearbyLink& l) {
      if (l.onPeerState) l.onPeerState(id, NearbyPeerState::connected);
    });

    unsigned char head[3];
    if (!read(tls.get(), head, sizeof head, cancel, dog) || head[0] != 'F') return reportDropped(s);
    const std::size_t nameBytes = std::size_t(getBE(head + 1, 2));
    std::string name(nameBytes, '\0');
    unsigned char sizeBytes[8];
    if (nameBytes > kMaxNameBytes || !read(tls.get(), name.data(), nameBytes, cancel, dog) ||
        !read(tls.get(), sizeBytes, sizeof sizeBytes, cancel, dog))
      return reportDropped(s);
    const std::uint64_t size = getBE(sizeBytes, 8);
    postFor(s, [id = s->id, name](NearbyLink& l) {
      if (l.onStartReceiving) l.onStartReceiving(id, name);
    });
    dog.within(transferLimit(size));

    bool ok = max >= 0 && size <= std::uint64_t(max);  // a file over the limit is refused before a byte is written
    std::string temporary = folder + "/" + kTemporaryPrefix + "XXXXXX";
    int fd = ok ? ::mkostemp(temporary.data(), O_CLOEXEC) : -1;
    // Locked while it is written, so that another receiver's start leaves it
    // alone, and marked as ours, locked first; a received file is an ordinary
    // one, readable as any download is. Where the folder keeps no extended
    // attributes, one a killed receiver left stays.
    ok = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fchmod(fd, 0644) == 0;
    const bool marked = ok && ::fsetxattr(fd, kPartialMark, "1", 1, 0) == 0;
    Progress progress(size, [this, s](double f) {
      postFor(s, [id = s->id, f](NearbyLink& l) {
        if (l.onProgress) l.onProgress(id, f);
      });
    });
    std::vector<char> buf(kChunk);
    std::uint64_t left = size;  // nothing past the declared size is read
    while (ok && left > 0) {
      const std::size_t want = std::size_t(std::min<std::uint64_t>(left, buf.size()));
      gssize n = g_input_stream_read(g_io_stream_get_input_stream(tls.get()), buf.data(), want, cancel, nullptr);
      if (n <= 0) {
        ok = false;
        break;
      }
      dog.moved();
      for (gssize put = 0; ok && put < n;) {
        ssize_t w = ::write(fd, buf.data() + put, std::size_t(n - put));
        if (w < 0 && errno == EINTR) continue;
        ok = w > 0;
        if (ok) put += w;
      }
      left -= std::uint64_t(n);
      progress.add(std::uint64_t(n));
    }
    // Whole: no longer a leftover, whatever name it gets.
    if (ok && marked && ::fremovexattr(fd, kPartialMark) != 0) ok = false;
    if (fd >= 0 && ::close(fd) != 0) ok = false;
    if (ok) ok = write(tls.get(), "K", 1, cancel, dog);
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
    reportDropped(s);
  }
};

TlsNearbyLink::TlsNearbyLink(std::unique_ptr<NearbyDiscovery> discovery, Limits limits)
    : impl_(std::make_shared<Impl>()) {
  BRIM_ASSERT_MAIN();
  impl_->owner = this;
  impl_->discovery = std::move(discovery);
  impl_->limits = limits;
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
      impl->found.erase(id);  // an invitation turned away by it tries no more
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
  // Nothing waits for a place any more, so no ending session starts another.
  for (;;) {
    std::vector<std::shared_ptr<Impl::Session>> all;
    {
      std::lock_guard lock(impl_->mutex);
      all.swap(impl_->unjoined);
    }
    if (all.empty()) break;
    for (auto& s : all)
      if (s->thread.joinable()) s->thread.join();
  }
  // Discovery threads hold the impl only weakly; it goes with the discovery.
  impl_->discovery.reset();
}

void TlsNearbyLink::startAdvertising(const std::string& displayName, const NearbyInfo& info, const std::string& code) {
  stopAdvertising();
  Impl& i = *impl_;
  i.ensureCertificate();
  if (!i.certificate) return;
  {
    std::lock_guard lock(i.mutex);
    i.code = code;
    ++i.offer;
    i.offerProofs.renew();
    i.accepting = true;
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
      std::lock_guard lock(impl->mutex);
      // Served while there is a place, else waiting for one among a few;
      // further ones, and all once the offer ended, are closed at once.
      if (!impl->accepting) continue;
      if (impl->serving < impl->limits.maxSessions)
        impl->startServing(std::move(connection));
      else if (int(impl->parked.size()) < impl->limits.waiting)
        impl->parked.push_back(std::move(connection));
    }
  });
  i.discovery->advertise(displayName, port, info);
}

void TlsNearbyLink::stopAdvertising() {
  impl_->discovery->stopAdvertising();
  impl_->stopAccepting();
}

void TlsNearbyLink::startBrowsing(const std::string& receiveFolder, std::int64_t maxBytes) {
  impl_->ensureCertificate();
  WorkQueue::named("vey.nearby.leftovers").async([receiveFolder] { removeLeftovers(receiveFolder); });
  {
    std::lock_guard lock(impl_->mutex);
    impl_->receiveFolder = receiveFolder;
    impl_->maxBytes = maxBytes;
    ++impl_->browse;
    impl_->browseProofs.renew();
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
  Impl& i = *impl_;
  auto s = std::make_shared<Impl::Session>();
  s->id = peer;
  s->inviting = true;
  std::lock_guard lock(i.mutex);
  s->round = i.browse;
  auto found = i.found.find(peer);
  const std::string address = found != i.found.end() ? found->second.host : "";
  const auto sameAddress = std::count_if(i.waitingInvitations.begin(), i.waitingInvitations.end(),
                                         [&](const Impl::Invitation& w) { return w.session->address == address; });
  // Past what may wait, and once the receive's proofs are spent, it ends at once.
  if (found == i.found.end() || !i.certificate || i.browseProofs.spent(i.limits.maxFailedProofs) ||
      std::size_t(sameAddress) >= kWaitingPerAddress || i.waitingInvitations.size() >= kWaitingInAll)
    return i.reportDropped(s);
  s->address = address;
  // An earlier session with this peer goes on alone; it is joined when it ends.
  i.sessions[peer] = s;
  i.waitingInvitations.push_back(
      Impl::Invitation{s, code, Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout)});
  i.startInvitations();
}

void TlsNearbyLink::sendFile(NearbyPeerId peer, const std::string& path, const std::string& name) {
  std::lock_guard lock(impl_->mutex);
  if (auto it = impl_->sessions.find(peer); it != impl_->sessions.end()) it->second->file = {path, name};
  impl_->changed.notify_all();
}

void TlsNearbyLink::disconnect() {
  std::lock_guard lock(impl_->mutex);
  // Each ends soon and is joined from the main queue, or by the destructor.
  for (auto& s : impl_->unjoined) {
    s->dropped = true;
    g_cancellable_cancel(s->cancel.get());
  }
  impl_->waitingInvitations.clear();
  impl_->sessions.clear();
  impl_->changed.notify_all();
}

GIOStream* tlsClientOver(GIOStream* base) {
  return G_IO_STREAM(g_initable_new(g_tls_backend_get_client_connection_type(g_tls_backend_get_default()), nullptr,
                                    nullptr, "base-io-stream", base, "database", static_cast<GTlsDatabase*>(nullptr),
                                    nullptr));
}

}  // namespace brim
