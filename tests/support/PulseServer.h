#pragma once
// A private PulseAudio server with two null sinks ("speakers", the default,
// and "headphones"), started as a process of its own and stopped by pid.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/ManualQueue.h"

namespace brim::test {

class PulseServer {
 public:
  PulseServer() {
    char tmpl[] = "/tmp/brimlet-pulse-XXXXXX";
    if (!::mkdtemp(tmpl)) return;
    dir_ = tmpl;
    socket_ = dir_ + "/native";
    spawn();
  }
  // Stops the server and starts a new one on the same socket.
  bool restart(ManualQueue& queue) {
    stop();
    std::filesystem::remove(socket_);
    spawn();
    return start(queue);
  }
  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    ready_ = false;
  }

 private:
  void spawn() {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setenv("HOME", dir_.c_str(), 1);
      ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
      ::setenv("PULSE_RUNTIME_PATH", (dir_ + "/run").c_str(), 1);
      ::setenv("PULSE_STATE_PATH", (dir_ + "/state").c_str(), 1);
      std::freopen("/dev/null", "w", stderr);
      std::string native = "module-native-protocol-unix auth-anonymous=1 socket=" + socket_;
      ::execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
               "--disable-shm=yes", "-L", native.c_str(), "-L", "module-null-sink sink_name=speakers", "-L",
               "module-null-sink sink_name=headphones", nullptr);
      ::_exit(127);
    }
  }

 public:
  // Waits (real time, through the test's queue) until the server answers.
  bool start(ManualQueue& queue) {
    if (pid_ <= 0) return false;
    queue.runUntil([&] { return std::filesystem::exists(socket_); });
    ready_ = queue.runUntil([&] { return pactl("info") == 0; });
    return ready_;
  }
  ~PulseServer() {
    stop();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  bool ready() const { return ready_; }
  std::string address() const { return "unix:" + socket_; }
  int pactl(const std::string& args) const {
    return std::system(("PULSE_SERVER=" + address() + " pactl " + args + " >/dev/null 2>&1").c_str());
  }
  // The first channel's volume of a sink, in percent; -1 when unknown.
  int percent(const std::string& sink) const {
    std::string out = output("get-sink-volume " + sink);
    auto slash = out.find('/');
    auto pct = out.find('%', slash);
    if (slash == std::string::npos || pct == std::string::npos) return -1;
    return std::atoi(out.substr(slash + 1, pct - slash - 1).c_str());
  }
  // A sink's mute flag: "yes", "no", or empty when unknown.
  std::string mute(const std::string& sink) const {
    std::string out = output("get-sink-mute " + sink);
    auto colon = out.find(": ");
    if (colon == std::string::npos) return {};
    auto end = out.find('\n', colon);
    return out.substr(colon + 2, end == std::string::npos ? std::string::npos : end - colon - 2);
  }
  std::string output(const std::string& args) const {
    std::string cmd = "PULSE_SERVER=" + address() + " pactl " + args + " 2>/dev/null";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return {};
    char buf[512] = {0};
    std::size_t n = std::fread(buf, 1, sizeof buf - 1, p);
    ::pclose(p);
    return std::string(buf, n);
  }

 private:
  std::string dir_, socket_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

}  // namespace brim::test
