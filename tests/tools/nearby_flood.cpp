// A stranger that floods the nearby transfer's discovery with copies of an
// advertisement: COUNT devices at ADDRESS (a host name of its own that
// resolves there), each with the discovery info given as KEY=VALUE, each
// on a port of its own where connections are taken by the system and never
// answered. Prints "advertised" once every copy is out, then runs until
// killed.
//
//   nearby_flood [--folder-discovery DIR] ADDRESS COUNT KEY=VALUE...
//
// Discovery is the Avahi daemon, or files in DIR as the tests' folder
// discovery reads them.
#include <arpa/inet.h>
#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/error.h>
#include <avahi-common/simple-watch.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr const char* kHostName = "brimlet-flood.local";

struct Flood {
  std::string address;
  std::vector<int> ports;
  std::map<std::string, std::string> info;
  AvahiClient* client = nullptr;
  std::vector<AvahiEntryGroup*> groups;
  std::size_t established = 0;
  bool told = false;
};

// A socket listening at address that nobody accepts on: a connection is
// completed by the system and then hears nothing.
int silentPort(const std::string& address) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  if (fd < 0 || ::inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0)
    return -1;
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  return ntohs(a.sin_port);
}

void tell(Flood& f) {
  if (f.told || f.established < f.groups.size()) return;
  f.told = true;
  std::printf("advertised\n");
  std::fflush(stdout);
}

void groupChanged(AvahiEntryGroup*, AvahiEntryGroupState state, void* data) {
  auto& f = *static_cast<Flood*>(data);
  if (state == AVAHI_ENTRY_GROUP_ESTABLISHED) {
    ++f.established;
    tell(f);
  } else if (state == AVAHI_ENTRY_GROUP_COLLISION || state == AVAHI_ENTRY_GROUP_FAILURE) {
    std::fprintf(stderr, "nearby_flood: an advertisement failed\n");
    std::exit(1);
  }
}

// One group per entry: the daemon bounds the entries of a group.
AvahiEntryGroup* newGroup(Flood& f) {
  AvahiEntryGroup* g = avahi_entry_group_new(f.client, groupChanged, &f);
  if (!g) {
    std::fprintf(stderr, "nearby_flood: %s\n", avahi_strerror(avahi_client_errno(f.client)));
    std::exit(1);
  }
  f.groups.push_back(g);
  return g;
}

void publish(Flood& f) {
  AvahiAddress a{};
  if (!avahi_address_parse(f.address.c_str(), AVAHI_PROTO_INET, &a)) std::exit(1);
  AvahiEntryGroup* host = newGroup(f);
  if (avahi_entry_group_add_address(host, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, AVAHI_PUBLISH_NO_REVERSE, kHostName, &a) !=
          0 ||
      avahi_entry_group_commit(host) != 0)
    std::exit(1);
  for (std::size_t i = 0; i < f.ports.size(); ++i) {
    AvahiStringList* txt = nullptr;
    for (const auto& [key, value] : f.info) txt = avahi_string_list_add_pair(txt, key.c_str(), value.c_str());
    AvahiEntryGroup* g = newGroup(f);
    const std::string name = "copie-" + std::to_string(i);
    int r = avahi_entry_group_add_service_strlst(g, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, AvahiPublishFlags(0),
                                                 name.c_str(), "_veydrop._tcp", nullptr, kHostName,
                                                 uint16_t(f.ports[i]), txt);
    avahi_string_list_free(txt);
    if (r != 0 || avahi_entry_group_commit(g) != 0) {
      std::fprintf(stderr, "nearby_flood: %s\n", avahi_strerror(r));
      std::exit(1);
    }
  }
}

void clientChanged(AvahiClient* c, AvahiClientState state, void* data) {
  auto& f = *static_cast<Flood*>(data);
  if (state == AVAHI_CLIENT_S_RUNNING && f.groups.empty()) {
    f.client = c;
    publish(f);
  } else if (state == AVAHI_CLIENT_FAILURE) {
    std::fprintf(stderr, "nearby_flood: the daemon went\n");
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string folder;
  if (args.size() >= 2 && args[0] == "--folder-discovery") {
    folder = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() < 2) return 2;
  Flood f;
  f.address = args[0];
  const int count = std::atoi(args[1].c_str());
  for (std::size_t i = 2; i < args.size(); ++i) {
    auto eq = args[i].find('=');
    if (eq == std::string::npos) return 2;
    f.info[args[i].substr(0, eq)] = args[i].substr(eq + 1);
  }
  for (int i = 0; i < count; ++i) {
    int port = silentPort(f.address);
    if (port <= 0) {
      std::perror("nearby_flood: listen");
      return 1;
    }
    f.ports.push_back(port);
  }

  if (!folder.empty()) {
    for (std::size_t i = 0; i < f.ports.size(); ++i) {
      const std::string path = folder + "/copie-" + std::to_string(i);
      std::ofstream(path + ".part") << nlohmann::json{
          {"name", "copie-" + std::to_string(i)}, {"port", f.ports[i]}, {"host", f.address}, {"info", f.info}}
                                           .dump();
      std::rename((path + ".part").c_str(), (path + ".json").c_str());
    }
    std::printf("advertised\n");
    std::fflush(stdout);
    for (;;) ::pause();
  }

  AvahiSimplePoll* poll = avahi_simple_poll_new();
  int error = 0;
  AvahiClient* client =
      avahi_client_new(avahi_simple_poll_get(poll), AvahiClientFlags(0), clientChanged, &f, &error);
  if (!client) {
    std::fprintf(stderr, "nearby_flood: no Avahi client (%s)\n", avahi_strerror(error));
    return 1;
  }
  avahi_simple_poll_loop(poll);
  return 1;
}
