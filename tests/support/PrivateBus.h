#pragma once
// A message bus of the test's own (dbus-daemon with a configuration file),
// which can start the services it is given (name, command line), as a
// desktop's bus starts the services installed with it. Stopped by pid when
// the test ends.
#include "base/ManualQueue.h"
#include "support/Scratch.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <cstring>

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace brim::test {

class PrivateBus {
 public:
  using Service = std::pair<std::string, std::string>;
  PrivateBus(ManualQueue& queue, const Scratch& dir, const std::vector<Service>& services = {}) {
    services_ = dir / "bus-services";
    socket_ = dir / "bus-socket";
    std::filesystem::create_directories(services_);
    // In place before the bus reads its folder: a file added later is seen
    // only once the bus has noticed it.
    for (const auto& [name, exec] : services)
      std::ofstream(services_ + "/" + name + ".service") << "[D-BUS Service]\nName=" << name << "\nExec=" << exec << "\n";
    const std::string config = dir / "bus.conf";
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n"
                             "  <type>session</type>\n"
                             "  <listen>unix:path=" + socket_ + "</listen>\n"
                             "  <servicedir>" + services_ + "</servicedir>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n"
                             "    <allow own=\"*\"/>\n"
                             "  </policy>\n"
                             "</busconfig>\n";
    std::string arg = "--config-file=" + config;
    char* argv[] = {const_cast<char*>("dbus-daemon"), arg.data(), const_cast<char*>("--nofork"), nullptr};
    if (::posix_spawnp(&pid_, "dbus-daemon", nullptr, nullptr, argv, environ) != 0) pid_ = -1;
    // The socket's file appears at bind, before the daemon listens: a client
    // that connects in between is refused, so wait for one that is taken.
    ok_ = pid_ > 0 && queue.runUntil([&] { return accepts(socket_); }, Seconds{30});
  }
  ~PrivateBus() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  static bool accepts(const std::string& path) {
    sockaddr_un addr{};
    if (path.size() >= sizeof addr.sun_path) return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  bool ready() const { return ok_; }
  std::string address() const { return "unix:path=" + socket_; }

 private:
  std::string services_, socket_;
  pid_t pid_ = -1;
  bool ok_ = false;
};

}  // namespace brim::test
