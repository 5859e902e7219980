/*
 * Picks one backlight device under a root directory, reads its level as a fraction of its maximum,
 * and hands new levels to a writer as raw numbers. The choice is made once, during construction,
 * and every later call rests on the device name and maximum it leaves; with no device, reads come
 * back empty and sets do nothing. Change reports start with the first observe(), which opens one
 * inotify descriptor that the GLib main loop polls for all subscribers.
 */
#include "platform/LinuxBacklight.h"

#include "base/GlibHandles.h"

#include <dirent.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <glib-unix.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace brim {
namespace {

// A small decimal file read without allocating (the poll reads it twice a second).
std::optional<std::uint32_t> readNumber(const char* path) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buf[32];
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  // An empty file and a failed read both count as no number. The read leaves one byte of the
  // buffer free for the terminator.
  if (n <= 0) return std::nullopt;
  buf[n] = '\0';
  char* end = nullptr;
  unsigned long v = std::strtoul(buf, &end, 10);
  // No digits at all leaves end at buf. The range check comes before the narrowing, which would
  // otherwise wrap a large value.
  if (end == buf || v > UINT32_MAX) return std::nullopt;
  return std::uint32_t(v);
}

std::string readWord(const std::string& path) {
  char buf[32] = {0};
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  std::string s(buf, n > 0 ? std::size_t(n) : 0);
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

}  // namespace

LinuxBacklight::LinuxBacklight(std::string root) : LinuxBacklight(std::move(root), logindWriter()) {}

LinuxBacklight::LinuxBacklight(std::string root, Writer writer) : root_(std::move(root)), writer_(std::move(writer)) {
  choose();
}

LinuxBacklight::~LinuxBacklight() {
  // The source goes before its descriptor, so the main loop never polls a closed number.
  inotifyWatch_.remove();
  if (inotify_ >= 0) ::close(inotify_);
}

void LinuxBacklight::choose() {
  DIR* dir = ::opendir(root_.c_str());
  if (!dir) return;
  int bestRank = 99;
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string type = readWord(root_ + "/" + name + "/type");
    // Lower ranks win. An unknown or unreadable type gets 3, so such a device is still used when
    // nothing better exists.
    int rank = type == "firmware" ? 0 : type == "platform" ? 1 : type == "raw" ? 2 : 3;
    auto max = readNumber((root_ + "/" + name + "/max_brightness").c_str());
    // brightness() divides by the maximum, so a device with none or zero is never chosen.
    if (!max || *max == 0) continue;
    // readdir gives no fixed order, so equal ranks go to the smaller name: of "acpi_video0" and
    // "acpi_video1", both "firmware", the first wins whichever is listed first.
    if (rank < bestRank || (rank == bestRank && name < device_)) {
      bestRank = rank;
      device_ = name;
      max_ = *max;
    }
  }
  ::closedir(dir);
  if (!device_.empty()) brightnessPath_ = root_ + "/" + device_ + "/brightness";
}

std::optional<float> LinuxBacklight::brightness() const {
  if (device_.empty()) return std::nullopt;
  auto v = readNumber(brightnessPath_.c_str());
  if (!v) return std::nullopt;
  // Capped at the maximum, so the result stays within 0 to 1: 120 of 240 gives 0.5, and 300 of 240
  // gives 1.
  return float(std::min(*v, max_)) / float(max_);
}

bool LinuxBacklight::writable() const { return !device_.empty() && writer_ != nullptr; }

void LinuxBacklight::setBrightness(float v) {
  // A NaN would pass through clamp unchanged and has no meaningful rounding.
  if (!writable() || !std::isfinite(v)) return;
  // Rounded to the nearest raw step: 0.5 of 255 is 127.5, which becomes 128.
  writer_(device_, std::uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * float(max_))));
}

// True before anything is watched; it turns false for good once watch() has failed.
bool LinuxBacklight::followsChanges() const { return !device_.empty() && !watchFailed_; }

Subscription LinuxBacklight::observe(std::function<void()> handler) {
  BRIM_ASSERT_MAIN();
  if (!followsChanges() || !watch()) return {};
  return changes_.connect(std::move(handler));
}

bool LinuxBacklight::watch() {
  // Later observers share the descriptor the first one opened.
  if (inotify_ >= 0) return true;
  inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  const std::string dir = root_ + "/" + device_;
  // Either file is enough; a kernel without the notification still sees
  // writes to "brightness".
  bool any = false;
  if (inotify_ >= 0)
    for (const char* file : {"/brightness", "/actual_brightness"})
      any |= ::inotify_add_watch(inotify_, (dir + file).c_str(), IN_MODIFY) >= 0;
  if (!any) {
    if (inotify_ >= 0) ::close(inotify_);
    inotify_ = -1;
    watchFailed_ = true;
    return false;
  }
  inotifyWatch_ = SourceId(g_unix_fd_add(inotify_, G_IO_IN, &onEvents, this));
  return true;
}

// Several events (a truncation and a write, both files) make one report.
gboolean LinuxBacklight::onEvents(gint fd, GIOCondition, gpointer self) {
  // Raw `this`: the source is owned by inotifyWatch_ and removed with it.
  auto* b = static_cast<LinuxBacklight*>(self);
  alignas(inotify_event) char buf[4096];
  bool any = false;
  // Drains the queue until the non-blocking read has nothing left; otherwise the source would fire
  // again for the remaining events. Their contents are not needed, only that some came.
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      any = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  if (any) b->changes_.emit();
  return G_SOURCE_CONTINUE;
}

// Gives an empty writer when the system bus or logind is absent, which makes writable() false.
// Both bus calls block the caller, the second for at most a second.
LinuxBacklight::Writer LinuxBacklight::logindWriter() {
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr));
  if (!bus) return nullptr;
  GVariantPtr owner(g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner",
                                                g_variant_new("(s)", "org.freedesktop.login1"), G_VARIANT_TYPE("(b)"),
                                                G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr));
  gboolean has = FALSE;
  if (owner) g_variant_get(owner.get(), "(b)", &has);
  if (!has) return nullptr;
  // The connection is the process's shared system bus; it stays with the writer.
  std::shared_ptr<GDBusConnection> conn(bus.release(), GObjectUnref{});
  return [conn](const std::string& device, std::uint32_t value) {
    // Sent without waiting for a reply, so a slow logind does not stall the caller; true means
    // only that the call was handed to GDBus.
    g_dbus_connection_call(conn.get(), "org.freedesktop.login1", "/org/freedesktop/login1/session/auto",
                           "org.freedesktop.login1.Session", "SetBrightness",
                           g_variant_new("(ssu)", "backlight", device.c_str(), value), nullptr, G_DBUS_CALL_FLAGS_NONE,
                           -1, nullptr, nullptr, nullptr);
    return true;
  };
}

}  // namespace brim
