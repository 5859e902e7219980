#pragma once
// HTTP client: one request, one reply, handed back on the main queue.
//
//   http.send(request, [](HttpResponse r) { ... });
//   HttpResponse r = co_await http.fetch(request);  // inside a Task
//
// - done runs exactly once, always in a later turn of the main queue current
//   when the request was sent (never inside send()).
// - timeout is the longest wait without progress (connecting, then waiting for
//   the headers, then between two pieces of the body); past it the request
//   ends with HttpError::timeout. Once the body flows, progress is
//   progressBytes more of it (by default any byte): a peer that trickles
//   less than that per timeout is cut off. totalTime, when set, bounds the
//   whole exchange, however steadily it progresses (HttpError::timeout too).
//   Both run on the main queue's clock.
// - followRedirects = false: a redirect reply (3xx other than 304) is never
//   followed; it ends with HttpError::redirectRefused and carries the 3xx
//   status and its headers (Location among them).
// - maxBodyBytes caps the body: a larger body ends with HttpError::tooLarge
//   (nothing is handed back truncated). Reading stops just past the cap.
// - downloadTo: a 2xx body is written to a temporary file beside the target
//   and renamed over it once complete; on any failure the target is left as it
//   was. The response body is then empty. A non-2xx body is read into
//   response.body as usual and the target is not touched. The file is
//   created readable by its owner only.
// - An error response never carries a partial body.
//
// Main thread only. The I/O runs on the GLib default main context, which the
// GLib main queue runs and ManualQueue::runUntil iterates in tests. A request
// belongs to the queue it was sent on: a test ends or cancels its requests
// (cancelAll() in TearDown) before that queue goes away.
#include "base/MainQueue.h"
#include "base/Task.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brim {

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers{};
  std::string body{};
  Seconds timeout{60};
  std::size_t progressBytes = 1;
  std::optional<Seconds> totalTime{};
  bool followRedirects = true;
  std::size_t maxBodyBytes = 16u << 20;
  std::optional<std::string> downloadTo{};
};

// badURL also covers a method or header that cannot be sent as given (a line
// break in a value, a bad name); file is a download that could not be written.
enum class HttpError { none, timeout, transport, tooLarge, redirectRefused, cancelled, badURL, file };

struct HttpResponse {
  int status = 0;  // 0 when no reply arrived
  std::vector<std::pair<std::string, std::string>> headers{};
  std::string body{};
  HttpError error = HttpError::none;
  std::string errorText{};

  // No error and a 2xx status.
  bool ok() const { return error == HttpError::none && status >= 200 && status < 300; }
  // The first header of that name, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
};

// Names an error for logs ("timeout", "tooLarge", ...).
const char* toString(HttpError e);

// A handle on one request in flight. Dropping it does NOT cancel the request
// (fire-and-forget is allowed); cancel() does, and done then runs with
// HttpError::cancelled (unless the request had already finished).
class HttpCall {
 public:
  struct State {
    virtual ~State() = default;
    virtual void cancel() = 0;
    virtual bool finished() const = 0;
  };
  HttpCall() = default;
  explicit HttpCall(std::weak_ptr<State> s) : state_(std::move(s)) {}

  void cancel() {
    if (auto s = state_.lock()) s->cancel();
  }
  // True once the outcome is decided (done has run or is posted).
  bool finished() const {
    auto s = state_.lock();
    return !s || s->finished();
  }

 private:
  std::weak_ptr<State> state_;
};

// One libsoup session on the GLib default context. The program builds one
// and hands it down; destroying a client ends each request still in flight
// with `cancelled` (its callback runs once, later, on the main queue).
class HttpClient {
 public:
  HttpClient();
  ~HttpClient();
  // A process-wide client, for the command-line modes only.
  static HttpClient& shared();
  // Registers the network types libsoup and GIO's threads share. Call at the
  // start of main, before any thread: GLib 2.74 deadlocks when one thread
  // registers such a type (a D-Bus connect on a start-up thread) while
  // another initialises a class that needs it (libsoup's session).
  static void registerTypes();

  HttpCall send(HttpRequest request, std::function<void(HttpResponse)> done);
  // For co_await inside a Task; cancelling the task cancels the request.
  CallbackAwaiter<HttpResponse> fetch(HttpRequest request);
  // Cancels every request in flight (shutdown, test teardown).
  void cancelAll();
  std::size_t inFlight() const;

  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace brim
