/*
 * Sends HTTP requests through libsoup's asynchronous calls on the GLib main loop and posts each
 * result to the main queue. HttpClient::send() makes an Exchange, which checks the request, sends
 * it, reads the headers and then pulls the body chunk by chunk into memory or a temporary file.
 * Success, failure, timeout and cancellation all end in Exchange::finish(), which reports once.
 * Pending GLib operations keep an exchange alive, while the client's table of live exchanges holds
 * only weak references. Requests must be sent from the main thread.
 */
#include "base/Http.h"

#include "base/GlibHandles.h"

#include <libsoup/soup.h>

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unordered_map>

namespace brim {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

// The sizes are compared first because a string_view need not end in NUL; strncasecmp then stays
// within both texts.
bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// RFC 9110 token characters, for methods and header names.
bool isToken(std::string_view s) {
  // Without this the loop would accept an empty name, having no character to refuse.
  if (s.empty()) return false;
  // Read as unsigned, bytes from 0x80 up compare as 128 to 255 and are refused below instead of
  // turning negative.
  for (unsigned char c : s) {
    if (c <= 0x20 || c >= 0x7f) return false;
    if (std::strchr("\"(),/:;<=>?@[\\]{}", c)) return false;
  }
  return true;
}

// CR or LF would end the header line early and start another ("a\r\nX: b"); NUL would cut the
// value short where it is passed as a C string. NUL needs its own search because the set "\r\n"
// cannot hold it.
bool hasLineBreak(std::string_view s) { return s.find_first_of("\r\n", 0) != std::string_view::npos || s.find('\0') != std::string_view::npos; }

// A redirect libsoup would follow; 304 only confirms a cached copy.
bool isRedirect(int status) { return status >= 300 && status < 400 && status != 304; }

}  // namespace

const char* toString(HttpError e) {
  switch (e) {
    case HttpError::none: return "none";
    case HttpError::timeout: return "timeout";
    case HttpError::transport: return "transport";
    case HttpError::tooLarge: return "tooLarge";
    case HttpError::redirectRefused: return "redirectRefused";
    case HttpError::cancelled: return "cancelled";
    case HttpError::badURL: return "badURL";
    case HttpError::file: return "file";
  }
  return "?";
}

// Names match in any case and the first match wins; later headers of the same name are reached
// only through `headers`. An empty value is still a value, unlike nullopt.
std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (auto& [k, v] : headers)
    if (sameName(k, name)) return v;
  return std::nullopt;
}

// One request in flight. Every pending GLib operation holds a strong
// reference (a heap shared_ptr passed as user data), so the exchange outlives
// its last callback; once finished, callbacks only release what they hold.
class Exchange final : public HttpCall::State, public std::enable_shared_from_this<Exchange> {
 public:
  Exchange(HttpClient::Impl& client, HttpRequest req, std::function<void(HttpResponse)> done);
  ~Exchange() override;

  void start();
  // Does nothing once finished. Otherwise the callback still gets its response, with the error
  // `cancelled`, through the queue and not from inside this call.
  void cancel() override { finish(HttpError::cancelled, "cancelled"); }
  bool finished() const override { return finished_; }

 private:
  using Ref = std::shared_ptr<Exchange>;
  // Counterpart of ref(): frees the heap holder and hands its strong reference to the callback,
  // which keeps the exchange alive until it returns. Each ref() is taken exactly once.
  static Ref take(gpointer data) {
    std::unique_ptr<Ref> holder(static_cast<Ref*>(data));
    return std::move(*holder);
  }
  gpointer ref() { return new Ref(shared_from_this()); }

  static void onSent(GObject* source, GAsyncResult* result, gpointer data);
  static void onRead(GObject* source, GAsyncResult* result, gpointer data);
  void gotHeaders();
  void readMore();
  void gotChunk(GBytes* bytes);
  void complete();
  void finish(HttpError e, std::string text);

  void armTimer(Seconds in);
  void onTimer();
  void progressed() { lastProgress_ = queue_->now(); }

  bool openTemp();
  bool writeTemp(const char* data, std::size_t n);
  void dropTemp();

  HttpClient::Impl& client_;
  // Chosen once, so the timers, the clock behind lastProgress_ and the final post use the same
  // queue even if another is installed meanwhile.
  MainQueue* queue_;
  HttpRequest req_;
  std::function<void(HttpResponse)> done_;
  HttpResponse response_;
  GObjectPtr<SoupMessage> msg_;
  GObjectPtr<GCancellable> cancellable_;
  GObjectPtr<GInputStream> stream_;
  // timer_ watches for silence and is put off by progress; deadline_ limits the total time and is
  // not.
  Timer timer_;
  Timer deadline_;
  Seconds lastProgress_{0};
  // Bytes accepted so far, never more than maxBodyBytes; gotChunk() relies on this when it
  // subtracts.
  std::size_t bodyBytes_ = 0;
  std::size_t sinceProgress_ = 0;  // body bytes not yet counted as progress
  bool toFile_ = false;
  int fd_ = -1;
  // Set only while a temporary file awaits its rename; dropTemp() unlinks whatever is named here.
  std::string tempPath_;
  bool finished_ = false;
};

// start() adds an exchange to `live` and finish() removes it. The raw pointer is just a key;
// access goes through the weak reference.
struct HttpClient::Impl {
  GObjectPtr<SoupSession> session{soup_session_new_with_options("max-conns-per-host", 6, nullptr)};
  std::unordered_map<Exchange*, std::weak_ptr<Exchange>> live;
};

Exchange::Exchange(HttpClient::Impl& client, HttpRequest req, std::function<void(HttpResponse)> done)
    : client_(client), queue_(&MainQueue::main()), req_(std::move(req)), done_(std::move(done)) {}

Exchange::~Exchange() { dropTemp(); }

void Exchange::start() {
  // Registered before the checks, so a refused request leaves through finish() like the others and
  // its error is posted.
  client_.live.emplace(this, weak_from_this());
  if (!isToken(req_.method)) return finish(HttpError::badURL, "invalid method \"" + req_.method + "\"");
  for (auto& [name, value] : req_.headers)
    if (!isToken(name) || hasLineBreak(value)) return finish(HttpError::badURL, "invalid header \"" + name + "\"");

  GError* error = nullptr;
  GUriPtr uri(g_uri_parse(req_.url.c_str(), GUriFlags(SOUP_HTTP_URI_FLAGS), &error));
  GErrorPtr failure(error);
  if (!uri) return finish(HttpError::badURL, failure ? failure->message : "invalid URL");
  const char* scheme = g_uri_get_scheme(uri.get());
  const char* host = g_uri_get_host(uri.get());
  bool web = scheme && (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0);
  if (!web || !host || !*host) return finish(HttpError::badURL, "not an http(s) URL: " + req_.url);
  msg_.reset(soup_message_new_from_uri(req_.method.c_str(), uri.get()));
  if (!msg_) return finish(HttpError::badURL, "invalid URL: " + req_.url);

  // Without the flag libsoup follows redirects itself; with it the 3xx answer reaches
  // gotHeaders(), which reports redirectRefused.
  if (!req_.followRedirects) soup_message_add_flags(msg_.get(), SOUP_MESSAGE_NO_REDIRECT);
  SoupMessageHeaders* headers = soup_message_get_request_headers(msg_.get());
  const std::string& m = req_.method;
  // These methods get a body even when it is empty, so that a length of zero is stated. No content
  // type is given here: it has to come from the request's headers.
  if (!req_.body.empty() || m == "POST" || m == "PUT" || m == "PATCH") {
    GBytesPtr bytes(g_bytes_new(req_.body.data(), req_.body.size()));
    soup_message_set_request_body_from_bytes(msg_.get(), nullptr, bytes.get());
  }
  bool ownAgent = false;
  for (auto& [name, value] : req_.headers) {
    if (sameName(name, "Content-Length")) continue;  // libsoup sets it from the body
    ownAgent = ownAgent || sameName(name, "User-Agent");
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  // The session sets no agent: it would replace the request's own.
  if (!ownAgent) soup_message_headers_append(headers, "User-Agent", "Brimlet");

  // Shared by the send and all reads, so finish() can stop whichever is pending.
  cancellable_.reset(g_cancellable_new());
  // Must come before the timer can fire: with lastProgress_ still 0, a queue clock at 500 s would
  // look like 500 s of silence.
  progressed();
  armTimer(req_.timeout);
  if (req_.totalTime) {
    // Weak, because a strong reference would have the exchange own a timer that owns the exchange.
    std::weak_ptr<Exchange> weak = weak_from_this();
    Seconds total = *req_.totalTime;
    deadline_ = queue_->after(total, [weak, total] {
      if (auto s = weak.lock())
        s->finish(HttpError::timeout, "not done within " + std::to_string(total.count()) + " s");
    });
  }
  soup_session_send_async(client_.session.get(), msg_.get(), G_PRIORITY_DEFAULT, cancellable_.get(), &Exchange::onSent,
                          ref());
}

void Exchange::onSent(GObject* source, GAsyncResult* result, gpointer data) {
  Ref self = take(data);
  GError* error = nullptr;
  // The result is collected even after a cancellation, so that a stream or error is released. The
  // session comes from `source` because client_ may be gone by now.
  GObjectPtr<GInputStream> stream(soup_session_send_finish(SOUP_SESSION(source), result, &error));
  GErrorPtr failure(error);
  if (self->finished_) return;
  if (!stream) return self->finish(HttpError::transport, failure ? failure->message : "request failed");
  self->stream_ = std::move(stream);
  self->gotHeaders();
}

// Runs when the headers are in and the body is still unread, so a response can be refused here
// without reading its body.
void Exchange::gotHeaders() {
  progressed();
  response_.status = static_cast<int>(soup_message_get_status(msg_.get()));
  SoupMessageHeaders* headers = soup_message_get_response_headers(msg_.get());
  SoupMessageHeadersIter it;
  soup_message_headers_iter_init(&it, headers);
  const char* name = nullptr;
  const char* value = nullptr;
  while (soup_message_headers_iter_next(&it, &name, &value)) response_.headers.emplace_back(name, value);

  if (!req_.followRedirects && isRedirect(response_.status)) {
    auto to = response_.header("Location");
    return finish(HttpError::redirectRefused, "redirect to " + to.value_or("?") + " refused");
  }
  // A declared length past the cap fails before reading (an encoded body's
  // length says little about its decoded size, so only plain bodies).
  const char* coding = soup_message_headers_get_one(headers, "Content-Encoding");
  bool plain = !coding || g_ascii_strcasecmp(coding, "identity") == 0;
  if (plain && soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH) {
    goffset declared = soup_message_headers_get_content_length(headers);
    // The sign is checked before the cast, which would turn a negative length into a huge one.
    // With a cap of 1000, 1000 passes and 1001 fails. Bodies without a declared length are capped
    // in gotChunk().
    if (declared > 0 && static_cast<std::uint64_t>(declared) > req_.maxBodyBytes)
      return finish(HttpError::tooLarge, "body of " + std::to_string(declared) + " bytes is over the cap of " +
                                             std::to_string(req_.maxBodyBytes));
  }
  // Only a 2xx body goes to the file; a 404 page, say, lands in response_.body and the target
  // stays untouched.
  toFile_ = req_.downloadTo && response_.status >= 200 && response_.status < 300;
  if (toFile_ && !openTemp()) return;
  readMore();
}

// One read is pending at a time: onRead() passes its chunk to gotChunk(), which asks for the next,
// so the data stays in order.
void Exchange::readMore() {
  // Always a full chunk: libsoup's chunked decoder cannot serve tiny reads.
  // At most one chunk past the cap is read before the request fails.
  g_input_stream_read_bytes_async(stream_.get(), kReadChunk, G_PRIORITY_DEFAULT, cancellable_.get(), &Exchange::onRead,
                                  ref());
}

void Exchange::onRead(GObject* source, GAsyncResult* result, gpointer data) {
  Ref self = take(data);
  GError* error = nullptr;
  GBytesPtr bytes(g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error));
  GErrorPtr failure(error);
  if (self->finished_) return;
  if (!bytes) return self->finish(HttpError::transport, failure ? failure->message : "read failed");
  self->gotChunk(bytes.get());
}

void Exchange::gotChunk(GBytes* bytes) {
  gsize n = 0;
  auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &n));
  // An empty read marks the end of the stream.
  if (n == 0) return complete();
  sinceProgress_ += n;
  // Small amounts do not postpone the timeout until they add up. With progressBytes at 1000,
  // chunks of 400 count as progress on the third (1200), and the sum restarts at 0.
  if (sinceProgress_ >= req_.progressBytes) {
    progressed();
    sinceProgress_ = 0;
  }
  // Compared with the room left, so no sum can overflow. With a cap of 100 and 90 bytes held, 10
  // more pass and 11 fail.
  if (n > req_.maxBodyBytes - bodyBytes_)
    return finish(HttpError::tooLarge, "body is over the cap of " + std::to_string(req_.maxBodyBytes) + " bytes");
  bodyBytes_ += n;
  if (toFile_) {
    if (!writeTemp(data, n)) return;
  } else {
    response_.body.append(data, n);
  }
  readMore();
}

void Exchange::complete() {
  if (toFile_) {
    int fd = fd_;
    // Forgotten before closing, so that dropTemp() does not close the descriptor again if close()
    // reports an error.
    fd_ = -1;
    if (::close(fd) != 0) {
      finish(HttpError::file, std::string("cannot write ") + tempPath_ + ": " + std::strerror(errno));
      return;
    }
    // Both names are in the same directory, so the rename replaces the target in one step: it
    // never holds a partial download.
    if (std::rename(tempPath_.c_str(), req_.downloadTo->c_str()) != 0) {
      finish(HttpError::file, "cannot move the download to " + *req_.downloadTo + ": " + std::strerror(errno));
      return;
    }
    // The file now has its final name; with the path cleared, dropTemp() has nothing to unlink.
    tempPath_.clear();
  }
  finish(HttpError::none, {});
}

// The first outcome wins: a cancel() after a timeout changes nothing. On an error the status and
// headers received so far are still handed over, so a refused redirect keeps its Location.
void Exchange::finish(HttpError e, std::string text) {
  if (finished_) return;
  auto self = shared_from_this();  // cancelling may run callbacks that drop references
  // Set before anything is cancelled, so callbacks that run from here on return early.
  finished_ = true;
  client_.live.erase(this);
  timer_.cancel();
  deadline_.cancel();
  response_.error = e;
  response_.errorText = std::move(text);
  if (e != HttpError::none) {
    response_.body.clear();  // never hand back a partial body
    dropTemp();
    // Null when the request was refused before sending.
    if (cancellable_) g_cancellable_cancel(cancellable_.get());
  }
  // The closure takes the callback and response with it and needs neither the exchange nor the
  // client when it runs.
  queue_->post([done = std::move(done_), r = std::move(response_)]() mutable {
    if (done) done(std::move(r));
  });
  done_ = nullptr;
}

void Exchange::armTimer(Seconds in) {
  std::weak_ptr<Exchange> weak = weak_from_this();
  timer_ = queue_->after(in, [weak] {
    if (auto s = weak.lock()) s->onTimer();
  });
}

void Exchange::onTimer() {
  if (finished_) return;
  // One timer for the whole exchange: progress only moves lastProgress_, and
  // the timer re-arms for what is left of the quiet period.
  Seconds quiet = queue_->now() - lastProgress_;
  // With a timeout of 30 s and progress at 12 s, the firing at 30 s finds 18 s of silence and
  // re-arms for 12 s; silence until 42 s then ends the request.
  Seconds left = req_.timeout - quiet;
  if (left > Seconds{1e-9}) return armTimer(left);
  finish(HttpError::timeout, "no reply within " + std::to_string(req_.timeout.count()) + " s");
}

// Creates the temporary file beside the target, so the later rename stays within one file system:
// "/tmp/a.zip" gives "/tmp/.a.zip.part-" plus six characters. On failure it has already called
// finish(), and the caller just returns.
bool Exchange::openTemp() {
  namespace fs = std::filesystem;
  fs::path target(*req_.downloadTo);
  if (target.filename().empty()) {
    finish(HttpError::file, "not a file path: " + *req_.downloadTo);
    return false;
  }
  // Appended piece by piece: GCC 12's optimiser sees a false overlap in
  // "." + name + suffix (-Wrestrict).
  std::string name = ".";
  name += target.filename().string();
  name += ".part-XXXXXX";
  fs::path temp = target.parent_path() / name;
  std::string pattern = temp.string();
  // Replaces the X's in `pattern` itself, so the real name is known only afterwards. O_CLOEXEC
  // keeps the descriptor out of programs the process starts.
  int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) {
    finish(HttpError::file, "cannot create " + pattern + ": " + std::strerror(errno));
    return false;
  }
  fd_ = fd;
  tempPath_ = pattern;
  return true;
}

bool Exchange::writeTemp(const char* data, std::size_t n) {
  // write() may take only part of the data, so the loop continues from where it stopped; an
  // interrupted call is repeated.
  while (n > 0) {
    ssize_t w = ::write(fd_, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      finish(HttpError::file, "cannot write " + tempPath_ + ": " + std::strerror(errno));
      return false;
    }
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// Can be called repeatedly: each part is reset once released. finish() uses it on errors and the
// destructor as a last resort.
void Exchange::dropTemp() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!tempPath_.empty()) {
    ::unlink(tempPath_.c_str());
    tempPath_.clear();
  }
}

HttpClient::HttpClient() : impl_(std::make_unique<Impl>()) {}

// Exchanges still pending in GLib keep themselves alive but, once finished,
// never touch the client again.
HttpClient::~HttpClient() { cancelAll(); }

// Has GLib register these types and set up the SoupSession class now instead of on first use; no
// session or connection is made.
void HttpClient::registerTypes() {
  for (GType type : {G_TYPE_INET_ADDRESS, G_TYPE_INET_SOCKET_ADDRESS, G_TYPE_PROXY_ADDRESS, G_TYPE_UNIX_SOCKET_ADDRESS,
                     G_TYPE_NETWORK_ADDRESS, G_TYPE_NETWORK_SERVICE, G_TYPE_SOCKET, G_TYPE_SOCKET_CLIENT,
                     G_TYPE_SOCKET_CONNECTION, G_TYPE_TCP_CONNECTION, G_TYPE_UNIX_CONNECTION, G_TYPE_TLS_CERTIFICATE,
                     G_TYPE_DBUS_CONNECTION, G_TYPE_DBUS_MESSAGE, G_TYPE_TASK})
    g_type_ensure(type);
  g_type_class_unref(g_type_class_ref(SOUP_TYPE_SESSION));
}

HttpClient& HttpClient::shared() {
  static HttpClient* client = new HttpClient();  // lives as long as the process
  return *client;
}

HttpCall HttpClient::send(HttpRequest request, std::function<void(HttpResponse)> done) {
  BRIM_ASSERT_MAIN();
  auto exchange = std::make_shared<Exchange>(*impl_, std::move(request), std::move(done));
  // Separate from the constructor because it needs shared_from_this(), which works only once a
  // shared_ptr owns the exchange.
  exchange->start();
  return HttpCall(exchange);
}

CallbackAwaiter<HttpResponse> HttpClient::fetch(HttpRequest request) {
  // The request goes out when CallbackAwaiter calls this function, so the client must still exist
  // then. The function returned cancels the call, which it shares because a std::function must be
  // copyable.
  return CallbackAwaiter<HttpResponse>([this, request](CallbackAwaiter<HttpResponse>::Done done) {
    auto call = std::make_shared<HttpCall>(send(request, std::move(done)));
    return std::function<void()>([call] { call->cancel(); });
  });
}

void HttpClient::cancelAll() {
  // Collected first because each cancel() erases its entry from `live`, which would upset a loop
  // over the map.
  std::vector<std::shared_ptr<Exchange>> all;
  for (auto& [raw, weak] : impl_->live)
    if (auto s = weak.lock()) all.push_back(std::move(s));
  for (auto& s : all) s->cancel();
}

// Counts exchanges not yet finished; one whose callback is posted but has not run is no longer
// included.
std::size_t HttpClient::inFlight() const { return impl_->live.size(); }

}  // namespace brim
