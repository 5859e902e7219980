/*
 * Watches single files with inotify and reports what happened to them as a set of FileWatcher
 * flags. Each watch has its own descriptor and a source on GLib's default main context, which
 * calls the handler with everything read in one wake-up merged. Destroying the returned object
 * ends the watch.
 */
#include "platform/LinuxFileWatcher.h"

#include <glib-unix.h>
#include <glib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brim {
namespace {

class InotifyWatch final : public FileWatch {
 public:
  InotifyWatch(int fd, std::string path, std::function<void(unsigned)> handler)
      : fd_(fd), path_(std::move(path)), handler_(std::move(handler)) {
    source_ = g_unix_fd_source_new(fd_, G_IO_IN);
    g_source_set_callback(source_, G_SOURCE_FUNC(&InotifyWatch::ready), this, nullptr);
    g_source_attach(source_, g_main_context_default());
  }
  ~InotifyWatch() override {
    // Destroying detaches the source, so ready() cannot run on a dead object; the unref then drops
    // our own reference, and the descriptor closes last.
    g_source_destroy(source_);
    g_source_unref(source_);
    ::close(fd_);
  }

 private:
  static gboolean ready(gint, GIOCondition, gpointer data) {
    auto* self = static_cast<InotifyWatch*>(data);
    alignas(inotify_event) char buf[4096];
    unsigned events = 0;
    for (;;) {
      ssize_t n = ::read(self->fd_, buf, sizeof buf);
      if (n <= 0) break;
      for (char* p = buf; p < buf + n;) {
        auto* e = reinterpret_cast<inotify_event*>(p);
        // inotify does not tell an overwrite from an append, so both flags are set.
        if (e->mask & IN_MODIFY) events |= FileWatcher::write | FileWatcher::extend;
        if (e->mask & (IN_DELETE_SELF | IN_IGNORED)) events |= FileWatcher::remove;
        if (e->mask & IN_MOVE_SELF) events |= FileWatcher::rename;
        // An unlink shows as a change of the link count while someone keeps
        // the file open.
        if (e->mask & IN_ATTRIB) {
          struct stat st {};
          // A mode or owner change raises this event too; only a path that no longer resolves
          // counts as a removal.
          if (::stat(self->path_.c_str(), &st) != 0) events |= FileWatcher::remove;
        }
        // Records vary in length: a header, then len bytes of name.
        p += sizeof(inotify_event) + e->len;
      }
    }
    // The handler may destroy this watch: nothing is touched after it.
    if (events) {
      // Runs from a local copy, since destroying the watch would destroy the member function
      // object in mid-call.
      auto handler = self->handler_;
      handler(events);
    }
    return G_SOURCE_CONTINUE;
  }

  int fd_;
  std::string path_;
  std::function<void(unsigned)> handler_;
  GSource* source_ = nullptr;
};

}  // namespace

std::unique_ptr<FileWatch> LinuxFileWatcher::watch(const std::string& path, std::function<void(unsigned)> handler) {
  int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return nullptr;
  if (::inotify_add_watch(fd, path.c_str(), IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF) < 0) {
    ::close(fd);
    return nullptr;
  }
  // The watch owns the descriptor from here on and closes it.
  return std::make_unique<InotifyWatch>(fd, path, std::move(handler));
}

}  // namespace brim
