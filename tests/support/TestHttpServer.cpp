/*
 * Plays a web server for tests: it answers from a table of scripted routes on a libsoup server
 * bound to IPv4 loopback, and logs what arrives. handle() records a request, finds its route and
 * gets a reply, which applyReply() turns into a response at once or, for a delay or a stall, when
 * answer() takes it out of held. Long repeated bodies are fed by a Generator as libsoup reports
 * chunks written; trickled ones grow when the test calls trickle(). The callbacks run on the GLib
 * main context and share Impl without a lock.
 */
#include "support/TestHttpServer.h"

#include <libsoup/soup.h>

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <list>

namespace brim {
namespace {

// The most a Generator hands libsoup at once. A body of 150000 bytes goes out as 65536, 65536 and
// 18928.
constexpr std::size_t kChunk = 64 * 1024;

// Sizes are compared first because string_view data need not end in a null, and so that Content
// does not match Content-Type.
bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Produces a repeated body one chunk at a time, each appended once the
// previous one is on the wire, so a client that stops reading stops it.
struct Generator {
  // Must not be empty: appendNext() takes positions modulo its size. applyReply() puts x in for an
  // empty body.
  std::string unit;
  std::size_t left = 0;
  std::size_t pos = 0;  // into unit, so the pattern runs on across chunks

  void appendNext(SoupServerMessage* msg) {
    SoupMessageBody* body = soup_server_message_get_response_body(msg);
    // Reached once the last piece is written. Without the completion the client would go on
    // waiting for more chunks.
    if (left == 0) {
      soup_message_body_complete(body);
      return;
    }
    std::size_t n = std::min(left, kChunk);
    std::string piece;
    piece.reserve(n);
    // Fills the piece from unit, wrapping as often as needed. With unit abc, 65536 bytes end on an
    // a, pos is left at 1 and the next chunk starts with b.
    while (piece.size() < n) {
      std::size_t take = std::min(unit.size() - pos, n - piece.size());
      piece.append(unit, pos, take);
      pos = (pos + take) % unit.size();
    }
    left -= n;
    soup_message_body_append(body, SOUP_MEMORY_COPY, piece.data(), piece.size());
  }
  static void onWroteChunk(SoupServerMessage* msg, gpointer data) { static_cast<Generator*>(data)->appendNext(msg); }
  // GLib calls this when the signal connection goes, so the Generator lives as long as its
  // callback can fire.
  static void destroy(gpointer data, GClosure*) { delete static_cast<Generator*>(data); }
};

void applyReply(SoupServerMessage* msg, const TestHttpServer::Reply& reply) {
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
  if (reply.redirectTo) {
    // A redirect left at the default 200 becomes 302, while a given 307 stays 307.
    int status = reply.status >= 300 && reply.status < 400 ? reply.status : 302;
    soup_server_message_set_redirect(msg, static_cast<guint>(status), reply.redirectTo->c_str());
  } else {
    soup_server_message_set_status(msg, static_cast<guint>(reply.status), nullptr);
  }
  for (auto& [name, value] : reply.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  SoupMessageBody* body = soup_server_message_get_response_body(msg);
  if (reply.repeatBodyBytes > 0) {
    soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
    // Lets libsoup free written chunks, so a long repeated body does not pile up in memory.
    soup_message_body_set_accumulate(body, FALSE);
    auto* gen = new Generator{reply.body.empty() ? std::string("x") : reply.body, reply.repeatBodyBytes, 0};
    g_signal_connect_data(msg, "wrote-chunk", G_CALLBACK(&Generator::onWroteChunk), gen, &Generator::destroy,
                          GConnectFlags(0));
    // The first piece starts the cycle, since wrote-chunk fires only after a chunk has gone out.
    gen->appendNext(msg);
  } else if (reply.trickle) {
    soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
    soup_message_body_set_accumulate(body, FALSE);
  } else if (!reply.body.empty()) {
    soup_message_body_append(body, SOUP_MEMORY_COPY, reply.body.data(), reply.body.size());
  }
}

}  // namespace

std::optional<std::string> TestHttpServer::Received::header(std::string_view name) const {
  for (auto& [k, v] : headers)
    if (sameName(k, name)) return v;
  return std::nullopt;
}

struct TestHttpServer::Impl {
  struct Route {
    std::string method;
    std::string path;
    Handler handler;
  };
  // A request whose answer waits: for a delay (source != 0) or a release.
  struct Held {
    Impl* impl = nullptr;
    SoupServerMessage* msg = nullptr;
    Reply reply;
    guint source = 0;
    gulong finishedHandler = 0;
    bool gone = false;  // the connection ended first
  };

  // A reply whose body goes out only as the test trickles it.
  struct Trickling {
    Impl* impl = nullptr;
    SoupServerMessage* msg = nullptr;
    std::string unit;
    std::size_t pos = 0;
    std::size_t pending = 0;  // appended, not yet written
    gulong finishedHandler = 0, wroteHandler = 0;
    bool gone = false;
  };

  SoupServer* server = nullptr;
  int port = 0;
  std::vector<Route> routes;
  std::vector<Received> log;
  // Lists, not vectors: signal handlers and timers hold the address of an element, which must not
  // move when others are added or erased.
  std::list<Held> held;
  std::list<Trickling> trickling;
  std::size_t trickledOut = 0;

  static void onTrickleFinished(SoupServerMessage*, gpointer data) { static_cast<Trickling*>(data)->gone = true; }
  // Counts at most what trickle() appended: with 10 bytes pending, a write of 4 leaves 6 and adds
  // 4 to the total.
  static void onTrickleWrote(SoupServerMessage*, guint chunkSize, gpointer data) {
    auto* t = static_cast<Trickling*>(data);
    std::size_t n = std::min<std::size_t>(chunkSize, t->pending);
    t->pending -= n;
    t->impl->trickledOut += n;
  }
  void startTrickle(SoupServerMessage* msg, const Reply& reply) {
    Trickling& t = trickling.emplace_back();
    t.impl = this;
    t.msg = SOUP_SERVER_MESSAGE(g_object_ref(msg));
    t.unit = reply.body.empty() ? std::string("x") : reply.body;
    t.finishedHandler = g_signal_connect(msg, "finished", G_CALLBACK(&Impl::onTrickleFinished), &t);
    t.wroteHandler = g_signal_connect(msg, "wrote-body-data", G_CALLBACK(&Impl::onTrickleWrote), &t);
  }
  // The handlers point into the list, so they are disconnected before it is cleared.
  void dropTrickling() {
    for (auto& t : trickling) {
      g_signal_handler_disconnect(t.msg, t.finishedHandler);
      g_signal_handler_disconnect(t.msg, t.wroteHandler);
      g_object_unref(t.msg);
    }
    trickling.clear();
  }

  static void onRequest(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer data) {
    static_cast<Impl*>(data)->handle(msg);
  }

  void handle(SoupServerMessage* msg) {
    Received r;
    r.method = soup_server_message_get_method(msg);
    GUri* uri = soup_server_message_get_uri(msg);
    r.path = g_uri_get_path(uri);
    if (const char* q = g_uri_get_query(uri)) r.query = q;
    SoupMessageHeadersIter it;
    soup_message_headers_iter_init(&it, soup_server_message_get_request_headers(msg));
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&it, &name, &value)) r.headers.emplace_back(name, value);
    SoupMessageBody* body = soup_server_message_get_request_body(msg);
    if (GBytes* bytes = soup_message_body_flatten(body)) {
      gsize n = 0;
      auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &n));
      if (n > 0) r.body.assign(data, n);
      g_bytes_unref(bytes);
    }
    // Logged before the handler runs, so a handler that looks at received() finds its own request
    // there.
    log.push_back(r);

    Handler handler;
    for (auto i = routes.rbegin(); i != routes.rend(); ++i) {
      if ((i->method == "*" || i->method == r.method) && i->path == r.path) {
        handler = i->handler;  // a copy: the handler may add routes
        break;
      }
    }
    Reply reply;
    if (handler) {
      reply = handler(r);
    } else {
      reply.status = 404;
      reply.body = "no route for " + r.method + " " + r.path;
    }

    if (!reply.stall && reply.delay <= Seconds{0}) {
      applyReply(msg, reply);
      if (reply.trickle) startTrickle(msg, reply);
      return;
    }
    Held& h = held.emplace_back();
    h.impl = this;
    // The extra reference keeps the message valid after its connection ends, until forget() has
    // disconnected the handler.
    h.msg = SOUP_SERVER_MESSAGE(g_object_ref(msg));
    h.reply = std::move(reply);
    h.finishedHandler = g_signal_connect(msg, "finished", G_CALLBACK(&Impl::onHeldFinished), &h);
    // Without the pause libsoup would send the response as soon as this callback returns.
    soup_server_message_pause(msg);
    if (!h.reply.stall) {
      // Milliseconds, held between 1 and 60000: a delay of 2 s gives 2000, one of 90 s fires after
      // 60 s.
      auto ms = static_cast<guint>(std::clamp(h.reply.delay.count() * 1000.0, 1.0, 60000.0));
      h.source = g_timeout_add(ms, &Impl::onDelayOver, &h);
    }
  }

  // Marks the entry and leaves it in the list, because a timer may still point to it. The timer, a
  // release or the destructor erases it.
  static void onHeldFinished(SoupServerMessage*, gpointer data) { static_cast<Held*>(data)->gone = true; }

  static gboolean onDelayOver(gpointer data) {
    auto* h = static_cast<Held*>(data);
    // Returning G_SOURCE_REMOVE ends this timer, so its id is cleared first; otherwise forget()
    // would remove it a second time.
    h->source = 0;
    h->impl->answer(*h);
    return G_SOURCE_REMOVE;
  }

  // Sends the held reply (unless the connection ended) and forgets the request.
  void answer(Held& h) {
    if (!h.gone) {
      applyReply(h.msg, h.reply);
      soup_server_message_unpause(h.msg);
    }
    forget(h);
  }

  // Erases the element h refers to, so neither h nor a pointer to it may be used afterwards.
  void forget(Held& h) {
    if (h.source) g_source_remove(h.source);
    g_signal_handler_disconnect(h.msg, h.finishedHandler);
    g_object_unref(h.msg);
    held.remove_if([&](const Held& x) { return &x == &h; });
  }
};

TestHttpServer::TestHttpServer(int port) : impl_(std::make_unique<Impl>()) {
  impl_->server = soup_server_new(nullptr, nullptr);
  // The null path sends requests for all paths to onRequest. The raw pointer stays good because
  // Impl is on the heap and outlives the server.
  soup_server_add_handler(impl_->server, nullptr, &Impl::onRequest, impl_.get(), nullptr);
  GError* error = nullptr;
  if (!soup_server_listen_local(impl_->server, guint(port), SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    std::fprintf(stderr, "TestHttpServer: cannot listen: %s\n", error ? error->message : "?");
    std::abort();
  }
  GSList* uris = soup_server_get_uris(impl_->server);
  // Read back from the server, since a requested port of 0 says nothing about the one the system
  // chose.
  if (uris) impl_->port = g_uri_get_port(static_cast<GUri*>(uris->data));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
}

TestHttpServer::~TestHttpServer() {
  // Stop the timers first, then drop every connection; held messages end
  // with their connections.
  for (auto& h : impl_->held) {
    if (h.source) g_source_remove(h.source);
    h.source = 0;
  }
  // Disconnecting may fire finished on held messages, which writes to their entries, so the
  // entries are forgotten only after it.
  soup_server_disconnect(impl_->server);
  while (!impl_->held.empty()) impl_->forget(impl_->held.front());
  impl_->dropTrickling();
  g_object_unref(impl_->server);
}

std::string TestHttpServer::url(std::string path) const {
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  return "http://127.0.0.1:" + std::to_string(impl_->port) + path;
}

int TestHttpServer::port() const { return impl_->port; }

void TestHttpServer::route(std::string method, std::string path, Handler handler) {
  impl_->routes.push_back({std::move(method), std::move(path), std::move(handler)});
}

void TestHttpServer::reply(std::string method, std::string path, Reply reply) {
  route(std::move(method), std::move(path), [reply](const Received&) { return reply; });
}

std::vector<TestHttpServer::Received> TestHttpServer::received() const { return impl_->log; }

std::size_t TestHttpServer::receivedCount() const { return impl_->log.size(); }

// Leaves out delayed replies, and stalled ones whose client has gone.
std::size_t TestHttpServer::stalledCount() const {
  return static_cast<std::size_t>(
      std::count_if(impl_->held.begin(), impl_->held.end(), [](const Impl::Held& h) { return h.reply.stall && !h.gone; }));
}

// Each open reply gets the full number of bytes, from its own position: with body abc, 4 bytes
// give abca and the next 2 give bc.
std::size_t TestHttpServer::trickle(std::size_t bytes) {
  std::size_t reached = 0;
  for (auto& t : impl_->trickling) {
    if (t.gone || bytes == 0) continue;
    std::string piece;
    piece.reserve(bytes);
    while (piece.size() < bytes) {
      std::size_t take = std::min(t.unit.size() - t.pos, bytes - piece.size());
      piece.append(t.unit, t.pos, take);
      t.pos = (t.pos + take) % t.unit.size();
    }
    t.pending += bytes;
    soup_message_body_append(soup_server_message_get_response_body(t.msg), SOUP_MEMORY_COPY, piece.data(),
                             piece.size());
    // The writer stops when it runs out of chunks, so it has to be woken after the append. The
    // bytes leave when the main context next runs.
    soup_server_message_unpause(t.msg);
    ++reached;
  }
  return reached;
}

std::size_t TestHttpServer::trickled() const { return impl_->trickledOut; }

void TestHttpServer::releaseStalled() {
  // Collected first because answer() erases from held, which would break a loop running over it.
  std::vector<Impl::Held*> stalled;
  for (auto& h : impl_->held)
    if (h.reply.stall) stalled.push_back(&h);
  for (auto* h : stalled) impl_->answer(*h);
}

}  // namespace brim
