#pragma once
// A node script serving on 127.0.0.1 for a test (a relay, party rooms),
// stopped by pid. The script takes the port as its one argument (0: any),
// prints {"port": N} as its first line once it listens, and logs every
// event as one JSON line after it.
#include "support/Scratch.h"

#include "support/Json.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace brim::test {

class NodeServer {
 public:
  // env: added to this process's environment for the script.
  NodeServer(const Scratch& dir, std::string script, std::vector<std::string> env, std::string name = "node")
      : dir_(dir), script_(std::move(script)), env_(std::move(env)), name_(std::move(name)) {}
  ~NodeServer() { stop(); }
  NodeServer(const NodeServer&) = delete;
  NodeServer& operator=(const NodeServer&) = delete;

  // Starts on port (0: any), returns the port once it listens (0: it did not).
  int start(int port = 0) {
    log_ = dir_ / (name_ + "-" + std::to_string(++runs_) + ".log");
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    for (const auto& v : env_) env.push_back(v);
    std::vector<char*> envp;
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string node = "node", p = std::to_string(port);
    char* argv[] = {node.data(), script_.data(), p.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int rc = posix_spawnp(&pid_, "node", &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return 0;
    using Clock = std::chrono::steady_clock;
    auto until = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < until) {
      auto lines = this->lines();
      if (!lines.empty() && lines[0].contains("port")) return port_ = lines[0]["port"].get<int>();
      usleep(20'000);
    }
    return 0;
  }
  void signal(int sig) {
    if (pid_ > 0) ::kill(pid_, sig);
  }
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGCONT);
    ::kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  // The log of the current run, one JSON object a line.
  std::vector<nlohmann::json> lines() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(log_, std::ios::binary);
    for (std::string l; std::getline(in, l);) {
      auto v = nlohmann::json::parse(l, nullptr, false);
      if (!v.is_discarded()) out.push_back(v);
    }
    return out;
  }
  bool logged(const std::function<bool(const nlohmann::json&)>& pred) const {
    for (const auto& l : lines())
      if (pred(l)) return true;
    return false;
  }
  int port() const { return port_; }

 private:
  const Scratch& dir_;
  std::string script_;
  std::vector<std::string> env_;
  std::string name_;
  std::string log_;
  pid_t pid_ = -1;
  int port_ = 0;
  int runs_ = 0;
};

}  // namespace brim::test
