/*
 * Answers whether a URL's host can be reached, leaning towards yes: false needs a direct route and
 * an error that is certain. check starts a proxy lookup, proxied either answers or starts the
 * network monitor's check, and reached gives the final answer. One heap-allocated Check travels
 * through both callbacks as their user data, and a cancelled one is freed without an answer.
 */
#include "platform/GioReachability.h"

#include <gio/gio.h>

namespace brim {
namespace {

// Holds its own reference to the cancellable, so a callback can still ask it after the
// GioReachability is gone.
struct Check {
  std::string url;
  std::function<void(bool)> done;
  GObjectPtr<GCancellable> cancellable;
};

// Only these say for sure that the host is out of reach; other errors leave
// the answer to the load itself.
bool surelyUnreachable(const GError* e) {
  return e && (e->domain == G_RESOLVER_ERROR || g_error_matches(e, G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE) ||
               g_error_matches(e, G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE));
}

void reached(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Check> c(static_cast<Check*>(data));
  GError* raw = nullptr;
  const gboolean ok = g_network_monitor_can_reach_finish(G_NETWORK_MONITOR(source), result, &raw);
  GErrorPtr error(raw);
  // Asks the cancellable, not the error: a check that finished just before the cancel must stay
  // unanswered too.
  if (g_cancellable_is_cancelled(c->cancellable.get())) return;
  c->done(ok || !surelyUnreachable(error.get()));
}

void proxied(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Check> c(static_cast<Check*>(data));
  GError* raw = nullptr;
  gchar** proxies = g_proxy_resolver_lookup_finish(G_PROXY_RESOLVER(source), result, &raw);
  GErrorPtr error(raw);
  if (g_cancellable_is_cancelled(c->cancellable.get())) {
    g_strfreev(proxies);
    return;
  }
  const bool direct = proxies && proxies[0] && g_str_equal(proxies[0], "direct://");
  g_strfreev(proxies);
  if (!direct) {  // a proxy carries it, or the resolver could not tell
    c->done(true);
    return;
  }
  // 443 is the port when the URL names none.
  GSocketConnectable* address = g_network_address_parse_uri(c->url.c_str(), 443, nullptr);
  if (!address) {
    c->done(true);
    return;
  }
  GObjectPtr<GSocketConnectable> held(address);
  // Read before the call, because c.release() empties c and the order of evaluating arguments is
  // not fixed.
  GCancellable* cancellable = c->cancellable.get();
  g_network_monitor_can_reach_async(g_network_monitor_get_default(), address, cancellable, reached, c.release());
}

}  // namespace

GioReachability::GioReachability(GProxyResolver* proxies)
    : proxies_(retained(proxies ? proxies : g_proxy_resolver_get_default())), cancellable_(g_cancellable_new()) {}

// The pending callbacks still run later from the main loop, and free their Check there.
GioReachability::~GioReachability() { g_cancellable_cancel(cancellable_.get()); }

void GioReachability::check(const std::string& url, std::function<void(bool)> done) {
  BRIM_ASSERT_MAIN();
  auto* c = new Check{url, std::move(done), retained(cancellable_.get())};
  g_proxy_resolver_lookup_async(proxies_.get(), url.c_str(), cancellable_.get(), proxied, c);
}

}  // namespace brim
