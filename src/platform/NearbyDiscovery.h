#pragma once
// How nearby devices find each other: an advertisement of a name, a port and
// a few texts, and a browser that hears of advertisements appearing and
// going. On the network it is DNS-SD through the Avahi daemon
// ("_veydrop._tcp"); a shared folder stands for the network in tests.
//
// Threads: the operations are main thread only; onFound and onLost come on
// the discovery's own thread and must only hand over (post) what they hear.
#include "platform/NearbyLink.h"

#include <functional>
#include <memory>
#include <string>

namespace brim {

class NearbyDiscovery {
 public:
  struct Found {
    std::string key;  // names one advertisement while it lasts
    std::string displayName;
    NearbyInfo info;
    std::string host;  // an address to reach it at
    int port = 0;
  };
  virtual ~NearbyDiscovery() = default;

  std::function<void(const Found&)> onFound;
  std::function<void(const std::string& key)> onLost;

  virtual void advertise(const std::string& displayName, int port, const NearbyInfo& info) = 0;
  virtual void stopAdvertising() = 0;
  virtual void browse() = 0;
  virtual void stopBrowsing() = 0;
};

static constexpr const char* kNearbyServiceType = "_veydrop._tcp";

// DNS-SD through the Avahi daemon; advertises and finds nothing while no
// daemon answers.
std::unique_ptr<NearbyDiscovery> makeAvahiDiscovery();

// Advertisements as files in folder, on the loopback address (or the
// "host" a file names); the browser looks at the folder five times a
// second. For tests on machines without a multicast network.
std::unique_ptr<NearbyDiscovery> makeFolderDiscovery(const std::string& folder);

}  // namespace brim
