#include "support/CalendarService.h"

#include <libecal/libecal.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace brim::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kPeerWait = 120s;  // a loaded machine may take long to start a program
constexpr const char* kLibexec = "/usr/libexec/";

// A program in a process group of its own, so that stopping it also ends
// the helpers it starts.
pid_t spawnGroup(const std::vector<std::string>& argv) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  if (pid > 0) ::setpgid(pid, pid);
  return pid;
}

void endGroup(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(-pid, SIGCONT);  // a frozen program ends too
  ::kill(-pid, SIGTERM);
  auto until = std::chrono::steady_clock::now() + 10s;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(20ms);
  }
  ::kill(-pid, SIGKILL);  // helpers that outlived their parent
  pid = -1;
}

bool hasOwner(GDBusConnection* bus, const char* name) {
  GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                            G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!r) return false;
  gboolean owned = FALSE;
  g_variant_get(r, "(b)", &owned);
  g_variant_unref(r);
  return owned;
}

}  // namespace

struct CalendarService::Impl {
  fs::path root;
  pid_t registry = -1, factory = -1;
  GDBusConnection* connection = nullptr;
  ESourceRegistry* sources = nullptr;
  ECalClient* client = nullptr;
  std::vector<std::string> uids;

  void dropClients() {
    if (client) g_object_unref(client);
    client = nullptr;
    if (sources) g_object_unref(sources);
    sources = nullptr;
  }
};

// One bus for the process: GLib keeps one session bus connection for the
// life of the process, so every service of the process's tests shares it.
struct PrivateBus {
  fs::path root;
  pid_t pid = -1;
  GDBusConnection* connection = nullptr;

  PrivateBus() {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = (fs::path(tmp ? tmp : "/tmp") / "calendar-bus-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return;
    root = tmpl;
    std::string socket = (root / "bus").string();
    std::ofstream(root / "bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:path="
        << socket
        << "</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    pid = spawnGroup({"/usr/bin/dbus-daemon", "--config-file=" + (root / "bus.conf").string(), "--nofork"});
    std::string address = "unix:path=" + socket;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    auto until = std::chrono::steady_clock::now() + kPeerWait;
    while (!connection && std::chrono::steady_clock::now() < until) {
      if (fs::exists(socket)) connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
      if (!connection) std::this_thread::sleep_for(20ms);
    }
    // The process's one session connection, which the calendar library uses
    // too: the bus ends at exit, below, and GLib's default on a closed bus
    // is to raise SIGTERM, which a passed run would then die of.
    if (connection) g_dbus_connection_set_exit_on_close(connection, FALSE);
  }
  ~PrivateBus() {
    endGroup(pid);
    std::error_code ec;
    if (!root.empty()) fs::remove_all(root, ec);
  }

  static PrivateBus& shared() {
    static PrivateBus bus;
    return bus;
  }
};

CalendarService::CalendarService() : impl_(std::make_unique<Impl>()) {
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = (fs::path(tmp ? tmp : "/tmp") / "calendar-service-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) return;
  impl_->root = tmpl;
  for (const char* d : {"config", "data", "cache"}) fs::create_directories(impl_->root / d);
  ::setenv("XDG_CONFIG_HOME", (impl_->root / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (impl_->root / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (impl_->root / "cache").c_str(), 1);
  ::setenv("GSETTINGS_BACKEND", "memory", 1);
  impl_->connection = PrivateBus::shared().connection;
}

CalendarService::~CalendarService() {
  stop();
  std::error_code ec;
  if (!impl_->root.empty()) fs::remove_all(impl_->root, ec);
}

bool CalendarService::busUp() const { return impl_->connection != nullptr; }

bool CalendarService::start() {
  if (!impl_->connection) return false;
  // The factory reads the calendars from the registry: the registry first.
  auto until = std::chrono::steady_clock::now() + kPeerWait;
  auto waitFor = [&](const char* name) {
    while (std::chrono::steady_clock::now() < until) {
      if (hasOwner(impl_->connection, name)) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  };
  impl_->registry = spawnGroup({std::string(kLibexec) + "evolution-source-registry"});
  if (!waitFor("org.gnome.evolution.dataserver.Sources5")) return false;
  impl_->factory = spawnGroup({std::string(kLibexec) + "evolution-calendar-factory"});
  return waitFor("org.gnome.evolution.dataserver.Calendar8");
}

void CalendarService::stop() {
  impl_->dropClients();
  endGroup(impl_->factory);
  endGroup(impl_->registry);
}

void CalendarService::freeze() {
  for (pid_t pid : {impl_->registry, impl_->factory})
    if (pid > 0) ::kill(-pid, SIGSTOP);
}

void CalendarService::resume() {
  for (pid_t pid : {impl_->registry, impl_->factory})
    if (pid > 0) ::kill(-pid, SIGCONT);
}

bool CalendarService::openCalendar() {
  GError* error = nullptr;
  // A registry that has just taken its name may not have loaded its
  // built-in calendar yet (a loaded machine): ask again until it has.
  ESource* source = nullptr;
  for (int attempt = 0; attempt < 240 && !source; ++attempt) {
    if (impl_->sources) g_object_unref(impl_->sources);
    impl_->sources = e_source_registry_new_sync(nullptr, &error);
    if (!impl_->sources) {
      std::fprintf(stderr, "registry: %s\n", error ? error->message : "?");
      g_clear_error(&error);
      return false;
    }
    source = e_source_registry_ref_source(impl_->sources, "system-calendar");
    if (!source) g_usleep(250'000);
  }
  if (!source) return false;
  // Not waiting for the calendar to report itself connected: the local one
  // may never do (it stays offline without a network, and takes events all
  // the same), and the wait then cost its whole 30 s at every start.
  EClient* c = e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, guint32(-1), nullptr, &error);
  g_object_unref(source);
  if (!c) {
    std::fprintf(stderr, "connect: %s\n", error ? error->message : "?");
    g_clear_error(&error);
    return false;
  }
  impl_->client = E_CAL_CLIENT(c);
  return true;
}

bool CalendarService::add(const std::vector<std::string>& components) {
  if (!impl_->client || components.empty()) return false;
  // The series and its moved or cancelled occurrences together, as a
  // calendar application sends an invitation.
  std::string ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nMETHOD:PUBLISH\r\n";
  for (auto& c : components) ics += c;
  ics += "END:VCALENDAR\r\n";
  ICalComponent* comp = i_cal_component_new_from_string(ics.c_str());
  if (!comp) return false;
  if (ICalComponent* first = i_cal_component_get_first_component(comp, I_CAL_VEVENT_COMPONENT)) {
    if (const char* uid = i_cal_component_get_uid(first)) impl_->uids.push_back(uid);
    g_object_unref(first);
  }
  GError* error = nullptr;
  bool ok = e_cal_client_receive_objects_sync(impl_->client, comp, E_CAL_OPERATION_FLAG_NONE, nullptr, &error);
  g_object_unref(comp);
  if (!ok) {
    std::fprintf(stderr, "add: %s\n", error ? error->message : "?");
    g_clear_error(&error);
  }
  return ok;
}

bool CalendarService::clear() {
  if (!impl_->client) return false;
  for (auto& uid : impl_->uids)
    if (!e_cal_client_remove_object_sync(impl_->client, uid.c_str(), nullptr, E_CAL_OBJ_MOD_ALL,
                                         E_CAL_OPERATION_FLAG_NONE, nullptr, nullptr))
      return false;
  impl_->uids.clear();
  return true;
}

}  // namespace brim::test
