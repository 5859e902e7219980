/*
 * Runs a real keyring service as a child process and talks to it over D-Bus. The constructor
 * spawns the child, hands it the password through a pipe and polls until the service name has an
 * owner; the destructor ends the child and waits for it. The instance calls share one bus
 * connection and go through call(), where a missing bus or a failed call becomes a null reply,
 * which they turn into an empty result or false. Check ready() first, since the constructor gives
 * up without an error.
 */
#pragma once
// A gnome-keyring daemon (secrets only) on the private session bus of the
// test, with its keyrings in a folder of its own. With a password it creates
// and unlocks the "login" collection, which becomes the default; without
// one the service has no default collection. Lock and unlock go through the
// daemon's own calls, so nothing asks the user.
#include "support/Scratch.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

// Passed to the spawn, so the child sees the XDG_DATA_HOME set just before it.
extern char** environ;

namespace brim::test {

class KeyringDaemon {
 public:
  // Starts it; ready() tells whether it owns the Secret Service name.
  explicit KeyringDaemon(std::optional<std::string> password) {
    if (!getenv("DBUS_SESSION_BUS_ADDRESS")) return;
    setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
    int in[2];
    if (pipe(in) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    // The child must not keep the write end, or its own copy would stop it from ever seeing the
    // end of its input.
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args{"gnome-keyring-daemon", "--foreground", "--components=secrets"};
    if (password) args.push_back("--unlock");
    std::vector<char*> argv;
    // argv points into the strings of args, so args must be complete before this loop and
    // unchanged until the spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = posix_spawnp(&pid_, "gnome-keyring-daemon", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    // No newline follows the password; closing the pipe marks its end.
    if (password) (void)!write(in[1], password->data(), password->size());
    close(in[1]);
    if (rc != 0) {
      // After a failed spawn the pid is unspecified; -1 keeps the destructor from signalling some
      // other process.
      pid_ = -1;
      return;
    }
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // At most 200 rounds with 50 ms between them, so about 10 s plus the time of the calls.
    for (int i = 0; i < 200 && bus_ && !ready_; ++i) {
      // The question goes to the bus itself, since a call to the service name could make the bus
      // start another instance.
      GVariant* v = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                         g_variant_new("(s)", "org.freedesktop.secrets"), "(b)");
      gboolean b = FALSE;
      if (v) {
        g_variant_get(v, "(b)", &b);
        g_variant_unref(v);
      }
      ready_ = b;
      if (!ready_) usleep(50'000);
    }
  }
  ~KeyringDaemon() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      // Reaps the child, and makes sure it is gone before home_ is destroyed, which happens after
      // this body.
      waitpid(pid_, nullptr, 0);
    }
    if (bus_) g_object_unref(bus_);
  }
  // A copy would end the same child and release the same connection twice.
  KeyringDaemon(const KeyringDaemon&) = delete;
  KeyringDaemon& operator=(const KeyringDaemon&) = delete;

  bool ready() const { return ready_; }

  // What secret-tool prints for the home token, or none when it finds nothing.
  static std::optional<std::string> secretTool() {
    FILE* p = popen("secret-tool lookup service brimlet account tavoliFoyer 2>/dev/null", "r");
    if (!p) return std::nullopt;
    std::string out;
    char buf[256];
    while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    // The exit status decides, not the output: an empty output with status 0 gives an empty
    // string, not none.
    if (pclose(p) != 0) return std::nullopt;
    return out;
  }

  // The default collection's path, "/" when there is none.
  std::string defaultCollection() {
    // Stays empty when the call fails, which is different from the "/" of a service without a
    // default.
    std::string out;
    if (GVariant* v = secrets("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "ReadAlias",
                              g_variant_new("(s)", "default"), "(o)")) {
      const char* p = nullptr;
      // "&o" borrows the text from v, so it is copied before v is released.
      g_variant_get(v, "(&o)", &p);
      out = p;
      g_variant_unref(v);
    }
    return out;
  }
  std::vector<std::string> collections() {
    std::vector<std::string> out;
    if (GVariant* v = secrets("/org/freedesktop/secrets", "org.freedesktop.DBus.Properties", "Get",
                              g_variant_new("(ss)", "org.freedesktop.Secret.Service", "Collections"), "(v)")) {
      GVariant* inner = nullptr;
      // The property comes wrapped in a variant; inner is a reference of its own and is released
      // separately.
      g_variant_get(v, "(v)", &inner);
      GVariantIter it;
      g_variant_iter_init(&it, inner);
      const char* p = nullptr;
      while (g_variant_iter_next(&it, "&o", &p)) out.emplace_back(p);
      g_variant_unref(inner);
      g_variant_unref(v);
    }
    return out;
  }
  bool lockDefault() {
    std::string c = defaultCollection();
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("ao"));
    g_variant_builder_add(&b, "o", c.c_str());
    // g_variant_new ends the builder, so it needs no clearing. True means that the service
    // answered; the list of locked objects in the reply is not read.
    GVariant* v = secrets("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "Lock",
                          g_variant_new("(ao)", &b), "(aoo)");
    if (v) g_variant_unref(v);
    return v != nullptr;
  }
  // With the master password, through a plain session: no prompt.
  bool unlockDefault(const std::string& password) {
    GVariant* s = secrets("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "OpenSession",
                          g_variant_new("(sv)", "plain", g_variant_new_string("")), "(vo)");
    if (!s) return false;
    const char* session = nullptr;
    GVariant* ignored = nullptr;
    // session points into s, so s must live until the secret is built; ignored is a new reference.
    g_variant_get(s, "(v&o)", &ignored, &session);
    std::string c = defaultCollection();
    // Session, empty parameters, value and content type. In a plain session the value is the
    // password's bytes as they are.
    GVariant* secret = g_variant_new("(o@ay@ays)", session,
                                     g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                                     g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password.data(), password.size(), 1),
                                     "text/plain");
    GVariant* v = secrets("/org/freedesktop/secrets", "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                          "UnlockWithMasterPassword", g_variant_new("(o@(oayays))", c.c_str(), secret), nullptr);
    if (ignored) g_variant_unref(ignored);
    g_variant_unref(s);
    if (v) g_variant_unref(v);
    return v != nullptr;
  }

 private:
  GVariant* secrets(const char* path, const char* iface, const char* method, GVariant* args, const char* type) {
    return call("org.freedesktop.secrets", path, iface, method, args, type);
  }
  GVariant* call(const char* dest, const char* path, const char* iface, const char* method, GVariant* args,
                 const char* type) {
    if (!bus_) return nullptr;
    // Blocks for up to 5 s. A reply of a type other than the one given counts as a failure, and a
    // null type accepts any. The caller releases the result.
    return g_dbus_connection_call_sync(bus_, dest, path, iface, method, args,
                                       type ? G_VARIANT_TYPE(type) : nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                                       nullptr);
  }

  Scratch home_;
  pid_t pid_ = -1;
  bool ready_ = false;
  GDBusConnection* bus_ = nullptr;
};

}  // namespace brim::test
