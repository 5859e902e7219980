#pragma once
// Reachability from GLib: the proxy resolver first, then the network
// monitor's check of the name and the routes.
#include "base/GlibHandles.h"
#include "platform/Reachability.h"

typedef struct _GCancellable GCancellable;
typedef struct _GProxyResolver GProxyResolver;

namespace brim {

class GioReachability final : public Reachability {
 public:
  // proxies: the desktop's when none.
  explicit GioReachability(GProxyResolver* proxies = nullptr);
  ~GioReachability() override;  // checks in flight end unanswered
  GioReachability(const GioReachability&) = delete;
  GioReachability& operator=(const GioReachability&) = delete;

  void check(const std::string& url, std::function<void(bool)> done) override;

 private:
  GObjectPtr<GProxyResolver> proxies_;
  GObjectPtr<GCancellable> cancellable_;
};

}  // namespace brim
