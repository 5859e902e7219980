#include "platform/NearbyDiscovery.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>
#include <net/if.h>

#include <cstdio>
#include <string>

namespace brim {

namespace {

// Every Avahi object lives on the threaded poll's thread; the main thread
// touches them only while holding the poll's lock.
class AvahiDiscovery final : public NearbyDiscovery {
 public:
  AvahiDiscovery() {
    poll_ = avahi_threaded_poll_new();
    if (!poll_) return;
    int error = 0;
    client_ = avahi_client_new(avahi_threaded_poll_get(poll_), AVAHI_CLIENT_NO_FAIL, &AvahiDiscovery::clientChanged,
                               this, &error);
    if (!client_) {
      std::fprintf(stderr, "brimlet: no Avahi client (%s)\n", avahi_strerror(error));
      return;
    }
    avahi_threaded_poll_start(poll_);
  }

  ~AvahiDiscovery() override {
    if (!poll_) return;
    avahi_threaded_poll_stop(poll_);
    // The poll's thread has stopped: its objects are ours to free.
    if (browser_) avahi_service_browser_free(browser_);
    if (group_) avahi_entry_group_free(group_);
    if (client_) avahi_client_free(client_);
    avahi_threaded_poll_free(poll_);
  }

  void advertise(const std::string& displayName, int port, const NearbyInfo& info) override {
    if (!client_) return;
    Lock lock(poll_);
    name_ = displayName;
    port_ = port;
    info_ = info;
    wantAdvertising_ = true;
    publish();
  }

  void stopAdvertising() override {
    if (!client_) return;
    Lock lock(poll_);
    wantAdvertising_ = false;
    if (group_) avahi_entry_group_reset(group_);
  }

  void browse() override {
    if (!client_) return;
    Lock lock(poll_);
    wantBrowsing_ = true;
    startBrowser();
  }

  void stopBrowsing() override {
    if (!client_) return;
    Lock lock(poll_);
    wantBrowsing_ = false;
    if (browser_) avahi_service_browser_free(browser_);
    browser_ = nullptr;
  }

 private:
  struct Lock {
    explicit Lock(AvahiThreadedPoll* p) : p(p) { avahi_threaded_poll_lock(p); }
    ~Lock() { avahi_threaded_poll_unlock(p); }
    AvahiThreadedPoll* p;
  };

  // With the lock held, or on the poll's thread.
  void publish() {
    if (!wantAdvertising_ || avahi_client_get_state(client_) != AVAHI_CLIENT_S_RUNNING) return;
    if (!group_) group_ = avahi_entry_group_new(client_, &AvahiDiscovery::groupChanged, this);
    if (!group_) return;
    avahi_entry_group_reset(group_);
    AvahiStringList* txt = nullptr;
    for (const auto& [key, value] : info_) txt = avahi_string_list_add_pair(txt, key.c_str(), value.c_str());
    int r = avahi_entry_group_add_service_strlst(group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                                 name_.c_str(), kNearbyServiceType, nullptr, nullptr,
                                                 uint16_t(port_), txt);
    avahi_string_list_free(txt);
    if (r == AVAHI_ERR_COLLISION) {
      renameAfterCollision();
      return;
    }
    if (r == 0) avahi_entry_group_commit(group_);
  }

  void renameAfterCollision() {
    char* other = avahi_alternative_service_name(name_.c_str());
    name_ = other;
    avahi_free(other);
    publish();
  }

  void startBrowser() {
    if (!wantBrowsing_ || browser_ || avahi_client_get_state(client_) != AVAHI_CLIENT_S_RUNNING) return;
    browser_ = avahi_service_browser_new(client_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, kNearbyServiceType, nullptr,
                                         AvahiLookupFlags(0), &AvahiDiscovery::browsed, this);
  }

  // One device, however many interfaces and protocols it is seen on.
  static std::string keyOf(AvahiIfIndex, AvahiProtocol, const char* name, const char* domain) {
    return std::string(name ? name : "") + "/" + (domain ? domain : "");
  }

  static void clientChanged(AvahiClient* c, AvahiClientState state, void* self) {
    auto* d = static_cast<AvahiDiscovery*>(self);
    if (!d->client_) d->client_ = c;  // the first call comes from inside avahi_client_new
    if (state == AVAHI_CLIENT_S_RUNNING) {
      d->publish();
      d->startBrowser();
    } else if (state == AVAHI_CLIENT_S_COLLISION || state == AVAHI_CLIENT_S_REGISTERING) {
      if (d->group_) avahi_entry_group_reset(d->group_);
    } else if (state == AVAHI_CLIENT_CONNECTING || state == AVAHI_CLIENT_FAILURE) {
      // The daemon went away: what it held is gone; all is made again once it runs.
      if (d->browser_) avahi_service_browser_free(d->browser_);
      if (d->group_) avahi_entry_group_free(d->group_);
      d->browser_ = nullptr;
      d->group_ = nullptr;
    }
  }

  static void groupChanged(AvahiEntryGroup*, AvahiEntryGroupState state, void* self) {
    auto* d = static_cast<AvahiDiscovery*>(self);
    if (state == AVAHI_ENTRY_GROUP_COLLISION) d->renameAfterCollision();
  }

  static void browsed(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
                      const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* self) {
    auto* d = static_cast<AvahiDiscovery*>(self);
    if (event == AVAHI_BROWSER_NEW) {
      // The resolver frees itself once it has answered.
      avahi_service_resolver_new(d->client_, interface, protocol, name, type, domain, AVAHI_PROTO_UNSPEC,
                                 AvahiLookupFlags(0), &AvahiDiscovery::resolved, d);
    } else if (event == AVAHI_BROWSER_REMOVE && d->onLost) {
      d->onLost(keyOf(interface, protocol, name, domain));
    }
  }

  static void resolved(AvahiServiceResolver* r, AvahiIfIndex interface, AvahiProtocol protocol,
                       AvahiResolverEvent event, const char* name, const char*, const char* domain, const char*,
                       const AvahiAddress* address, uint16_t port, AvahiStringList* txt, AvahiLookupResultFlags,
                       void* self) {
    auto* d = static_cast<AvahiDiscovery*>(self);
    if (event == AVAHI_RESOLVER_FOUND && address && d->onFound) {
      Found f;
      f.key = keyOf(interface, protocol, name, domain);
      f.displayName = name ? name : "";
      f.port = port;
      char text[AVAHI_ADDRESS_STR_MAX];
      avahi_address_snprint(text, sizeof text, address);
      f.host = text;
      // A link-local IPv6 address means nothing without its interface.
      char ifname[IF_NAMESIZE];
      if (address->proto == AVAHI_PROTO_INET6 && f.host.starts_with("fe80") && interface > 0 &&
          if_indextoname(unsigned(interface), ifname))
        f.host += std::string("%") + ifname;
      for (AvahiStringList* t = txt; t; t = avahi_string_list_get_next(t)) {
        char* key = nullptr;
        char* value = nullptr;
        if (avahi_string_list_get_pair(t, &key, &value, nullptr) == 0) {
          if (key) f.info[key] = value ? value : "";
          avahi_free(key);
          avahi_free(value);
        }
      }
      d->onFound(f);
    }
    avahi_service_resolver_free(r);
  }

  AvahiThreadedPoll* poll_ = nullptr;
  AvahiClient* client_ = nullptr;
  AvahiEntryGroup* group_ = nullptr;
  AvahiServiceBrowser* browser_ = nullptr;
  bool wantAdvertising_ = false;
  bool wantBrowsing_ = false;
  std::string name_;
  int port_ = 0;
  NearbyInfo info_;
};

}  // namespace

std::unique_ptr<NearbyDiscovery> makeAvahiDiscovery() { return std::make_unique<AvahiDiscovery>(); }

}  // namespace brim
