#pragma once
// A private Wayland session for a test: a headless sway (software rendering,
// one 1920 × 1080 output) with XWayland kept running, started as a user of
// its own when the test runs as root (sway refuses root), in a folder of its
// own, and stopped by pid when the object goes. Its clients connect through
// the absolute socket path (WAYLAND_DISPLAY) and its X display (DISPLAY),
// which lets root in.
//
// The seat has no input device of its own: a test that needs a pointer or
// keys starts a VirtualPointer or a VirtualKeyboard, which stays for as
// long as it lives.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace brim::test {

namespace sway_detail {

inline pid_t spawn(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                   const std::string& out = "/dev/null", int stdinFd = -1, int stdoutFd = -1) {
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) {
    std::string s = *e;
    const std::string key = s.substr(0, s.find('='));
    if (!env.count(key)) envs.push_back(s);
  }
  for (auto& [k, v] : env)
    if (!v.empty()) envs.push_back(k + "=" + v);
  std::vector<char*> argv, envp;
  std::vector<std::string> a = args;
  for (auto& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : envs) envp.push_back(s.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdinFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdinFd, STDIN_FILENO);
  if (stdoutFd >= 0)
    posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
  else
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

inline void stop(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int status = 0;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  pid = -1;
}

inline std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A user for sway when we are root: made once on this machine.
inline bool swayUser(uid_t& uid, gid_t& gid) {
  if (::geteuid() != 0) {
    uid = ::geteuid();
    gid = ::getegid();
    return true;
  }
  const char* name = "brimlet-sway";
  if (!::getpwnam(name)) {
    pid_t p = spawn({"useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", name}, {});
    int status = 0;
    if (p > 0) ::waitpid(p, &status, 0);
  }
  const passwd* pw = ::getpwnam(name);
  if (!pw) return false;
  uid = pw->pw_uid;
  gid = pw->pw_gid;
  return true;
}

// A compositor's folder of its own under /tmp, readable by its user: its
// runtime folder ("run") and the clients' ("clients"), both private.
struct SessionFolders {
  std::string dir, runtime, clients;
};
inline bool makeSessionFolders(const char* prefix, SessionFolders& out) {
  std::string tmpl = std::string("/tmp/") + prefix + "-XXXXXX";
  if (!::mkdtemp(tmpl.data())) return false;
  out.dir = tmpl;
  ::chmod(out.dir.c_str(), 0755);
  out.runtime = out.dir + "/run";
  out.clients = out.dir + "/clients";
  return ::mkdir(out.runtime.c_str(), 0700) == 0 && ::mkdir(out.clients.c_str(), 0700) == 0;
}

}  // namespace sway_detail

class SwayServer {
 public:
  struct Options {
    int width = 1920;
    int height = 1080;
    int scale = 1;
    // Every output's background, those added later too (swaybg's
    // "#rrggbb"); empty: sway's own.
    std::string background;
  };
  explicit SwayServer(Options o) : options_(o) { start(); }
  SwayServer() : SwayServer(Options{}) {}
  ~SwayServer() {
    sway_detail::stop(pid_);
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  SwayServer(const SwayServer&) = delete;
  SwayServer& operator=(const SwayServer&) = delete;

  bool running() const { return !waylandDisplay_.empty() && !xDisplay_.empty(); }
  const std::string& waylandDisplay() const { return waylandDisplay_; }  // an absolute socket path
  const std::string& xDisplay() const { return xDisplay_; }
  const std::string& log() const { return log_; }
  std::string why() const { return why_ + "\n" + sway_detail::slurp(log_); }
  const Options& options() const { return options_; }

  // What a Wayland session's programs find in their environment.
  // Clients get a runtime folder of their own (GTK's Wayland backend wants one).
  std::map<std::string, std::string> sessionEnv() const {
    return {{"WAYLAND_DISPLAY", waylandDisplay_}, {"DISPLAY", xDisplay_}, {"XDG_SESSION_TYPE", "wayland"},
            {"XDG_CURRENT_DESKTOP", "sway"}, {"XDG_RUNTIME_DIR", clientRuntime_}};
  }
  std::map<std::string, std::string> clientEnv() const {
    auto e = sessionEnv();
    e["SWAYSOCK"] = ipc_;
    return e;
  }

  // A sway command through its IPC; returns swaymsg's output.
  std::string command(const std::string& cmd) const {
    const std::string out = dir_ + "/swaymsg.out";
    std::filesystem::remove(out);
    pid_t p = sway_detail::spawn({"swaymsg", cmd}, clientEnv(), out);
    int status = 0;
    if (p > 0) ::waitpid(p, &status, 0);
    return sway_detail::slurp(out);
  }

  // A screenshot of a part of the layout (grim), as a PNG file; empty on failure.
  std::string shot(int x, int y, int w, int h, const std::string& name) const {
    const std::string png = dir_ + "/" + name + ".png";
    const std::string geometry = std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + "x" + std::to_string(h);
    pid_t p = sway_detail::spawn({"grim", "-g", geometry, png}, clientEnv(), dir_ + "/grim.err");
    int status = 0;
    if (p > 0) ::waitpid(p, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? png : std::string();
  }

  const std::string& folder() const { return dir_; }

 private:
  void start() {
    uid_t uid = 0;
    gid_t gid = 0;
    if (!sway_detail::swayUser(uid, gid)) {
      why_ = "no user to run sway as";
      return;
    }
    sway_detail::SessionFolders f;
    const bool made = sway_detail::makeSessionFolders("brimlet-sway", f);
    dir_ = f.dir;
    runtime_ = f.runtime;
    clientRuntime_ = f.clients;
    if (!made) {
      why_ = "cannot make sway's folders under /tmp";
      return;
    }
    if (::chown(runtime_.c_str(), uid, gid) != 0) {
      why_ = "cannot give the runtime folder to sway's user";
      return;
    }
    const std::string config = dir_ + "/config";
    {
      std::ofstream c(config);
      c << "output HEADLESS-1 mode " << options_.width << "x" << options_.height << " position 0 0 scale "
        << options_.scale << "\n"
        << (options_.background.empty() ? "" : "output * bg " + options_.background + " solid_color\n")
        << "xwayland force\n"
        << "default_border none\n"
        << "focus_follows_mouse no\n"
        // Root's clients (the program under test) may use XWayland.
        << "exec sh -c 'until xhost +si:localuser:root; do sleep 0.1; done > $XDG_RUNTIME_DIR/xhost 2>&1; echo $DISPLAY > $XDG_RUNTIME_DIR/display'\n";
    }
    ::chmod(config.c_str(), 0644);
    log_ = dir_ + "/sway.log";
    std::vector<std::string> argv;
    if (::geteuid() == 0)
      argv = {"setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid), "--clear-groups"};
    argv.insert(argv.end(), {"sway", "-c", config});
    pid_ = sway_detail::spawn(argv,
                              {{"XDG_RUNTIME_DIR", runtime_},
                               {"WLR_BACKENDS", "headless"},
                               {"WLR_RENDERER", "pixman"},
                               {"WLR_LIBINPUT_NO_DEVICES", "1"},
                               {"WLR_HEADLESS_OUTPUTS", "1"},
                               {"HOME", dir_},
                               {"WAYLAND_DISPLAY", ""},
                               {"DISPLAY", ""},
                               {"SWAYSOCK", ""},
                               {"DBUS_SESSION_BUS_ADDRESS", ""}},
                              log_);
    if (pid_ <= 0) {
      why_ = "sway did not start";
      return;
    }
    // Up once its sockets are there and XWayland has let root in.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < until) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        why_ = "sway ended at start";
        return;
      }
      std::string wayland, ipc;
      for (const auto& e : std::filesystem::directory_iterator(runtime_)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("wayland-", 0) == 0 && name.find(".lock") == std::string::npos) wayland = e.path().string();
        if (name.rfind("sway-ipc", 0) == 0) ipc = e.path().string();
      }
      std::string display = sway_detail::slurp(runtime_ + "/display");
      while (!display.empty() && (display.back() == '\n' || display.back() == ' ')) display.pop_back();
      if (!wayland.empty() && !ipc.empty() && !display.empty()) {
        waylandDisplay_ = wayland;
        ipc_ = ipc;
        xDisplay_ = display;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    why_ = "sway did not come up within 120 s";
  }

  Options options_;
  pid_t pid_ = -1;
  std::string dir_, runtime_, clientRuntime_, log_, waylandDisplay_, ipc_, xDisplay_, why_;
};

// An input device of the test's (tests/tools/vpointer.c, vkeyboard.c) on
// the session's seat, kept for as long as this lives: one command a line,
// each answered once the compositor has it.
class VirtualDevice {
 public:
  VirtualDevice(const SwayServer& sway, std::vector<std::string> argv, const std::string& name) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = sway_detail::spawn(argv, sway.clientEnv(), sway.folder() + "/" + name + ".err", in[0], out[1]);
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = ::fdopen(out[0], "r");
    ready_ = pid_ > 0 && answer() == "ready";
  }
  ~VirtualDevice() {
    if (to_ >= 0) ::close(to_);
    if (from_) std::fclose(from_);
    sway_detail::stop(pid_);
  }
  VirtualDevice(const VirtualDevice&) = delete;
  VirtualDevice& operator=(const VirtualDevice&) = delete;
  bool ready() const { return ready_; }

 protected:
  bool say(const std::string& line) {
    const std::string l = line + "\n";
    if (to_ < 0 || ::write(to_, l.data(), l.size()) != ssize_t(l.size())) return false;
    return answer() == "ok";
  }

 private:
  std::string answer() {
    char line[64];
    if (!from_ || !std::fgets(line, sizeof line, from_)) return {};
    std::string s = line;
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  pid_t pid_ = -1;
  int to_ = -1;
  FILE* from_ = nullptr;
  bool ready_ = false;
};

// A mouse over the whole output.
class VirtualPointer : public VirtualDevice {
 public:
  VirtualPointer(const SwayServer& sway, const std::string& exe)
      : VirtualPointer(sway, exe, sway.options().width, sway.options().height) {}
  // Places given over a layout of width × height, whatever the layout is
  // now (a place is the same fraction of it).
  VirtualPointer(const SwayServer& sway, const std::string& exe, int width, int height)
      : VirtualDevice(sway, {exe, std::to_string(width), std::to_string(height)}, "vpointer") {}
  // Each returns once the compositor has the event.
  bool move(int x, int y) { return say("move " + std::to_string(x) + " " + std::to_string(y)); }
  bool click(int x, int y) { return say("click " + std::to_string(x) + " " + std::to_string(y)); }
  bool press() { return say("press"); }
  bool release() { return say("release"); }
};

// A keyboard with the "us" keymap. Made before the clients start, so that
// each has the seat's keyboard from its start.
class VirtualKeyboard : public VirtualDevice {
 public:
  VirtualKeyboard(const SwayServer& sway, const std::string& exe) : VirtualDevice(sway, {exe}, "vkeyboard") {}
  // The key of a keysym (Escape, a, Return) pressed and released; false for
  // a keysym the keymap has no key for.
  bool key(const std::string& keysym) { return say("key " + keysym); }
};

}  // namespace brim::test
