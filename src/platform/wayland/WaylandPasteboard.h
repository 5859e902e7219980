#pragma once
// Pasteboard in a Wayland session, where a client sees the clipboard only
// while it has the keyboard: other programs' copies come from the
// compositor's data-control protocol (wlroots compositors, KDE), through
// wl-clipboard's `wl-paste --watch` run as a child of ours; our own writes
// go through `writer` (GTK's clipboard).
//
// The child prints one line per text copy: the offered types and the text,
// each in base64. Only text is taken (wl-paste skips other copies), at most
// kMaxText bytes of it: a longer text, or one that is not UTF-8 or holds a
// NUL, is a change without text. Every line is checked before use; one past kMaxLine is
// dropped as it arrives. What the clipboard held when the watch started is
// no change; after a restart, a clipboard that differs from the last one
// seen is one. The copy our own write makes, seen coming back within
// kOwnEcho, is no change either.
//
// A child that ends is started again after kFirstRetry, doubling up to
// kMaxRetry (back to kFirstRetry once one ran for kMaxRetry); one that
// cannot be found is not started again. The child is stopped with us, and
// by the kernel if we die first. Start only where the compositor offers
// data-control: elsewhere the watch fails at once, and the history keeps
// what this program copies itself.
//
// Main thread only. Read completions run once, on the main thread, in a
// later turn, and never after the pasteboard is destroyed.
#include "base/GlibHandles.h"
#include "base/WeakPtr.h"
#include "platform/Pasteboard.h"

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brim {

class WaylandPasteboard final : public Pasteboard {
 public:
  static constexpr std::size_t kMaxText = 64 * 1024;
  static constexpr std::size_t kMaxTypesBytes = 4096;
  static constexpr std::size_t kMaxTypes = 64;
  // A line of the largest entry: both fields in base64 and a space.
  static constexpr std::size_t kMaxLine = 4 * ((kMaxTypesBytes + 2) / 3) + 1 + 4 * ((kMaxText + 1 + 2) / 3) + 1;
  static constexpr Seconds kFirstRetry{1};
  static constexpr Seconds kMaxRetry{60};
  static constexpr Seconds kOwnEcho{2};

  // `program`: wl-paste's name or path.
  explicit WaylandPasteboard(std::unique_ptr<Pasteboard> writer, std::string program = "wl-paste");
  ~WaylandPasteboard() override;
  WaylandPasteboard(const WaylandPasteboard&) = delete;
  WaylandPasteboard& operator=(const WaylandPasteboard&) = delete;

  std::int64_t changeCount() const override { return count_; }
  void onChange(std::function<void()> fn) override { changed_ = std::move(fn); }
  void readTargets(std::function<void(std::vector<std::string>)> done) override;
  void readText(std::function<void(std::optional<std::string>)> done) override;
  void writeText(const std::string& text) override;
  void write(std::vector<PasteboardItem> items) override;
  void clear() override;

  // The watching child's process id, -1 while none runs (for tests).
  pid_t watcher() const { return pid_; }
  // Children started so far.
  int starts() const { return starts_; }
  // False once the watch was given up (wl-paste missing).
  bool watching() const { return !givenUp_; }
  // The running watch has reported the clipboard it found (for tests: a
  // watch that found an empty clipboard reports nothing).
  bool settled() const { return pid_ > 0 && probed_ && !settling_; }

  struct Entry {
    std::vector<std::string> types;
    std::optional<std::string> text;
    bool operator==(const Entry&) const = default;
  };
  // One line of the child, checked; none when it is not one.
  static std::optional<Entry> parseLine(std::string_view line);

 private:
  void start();
  void stop();
  void onLine(std::string_view line);
  void take(Entry e, bool counts);
  void scheduleRestart();
  static gboolean onReadable(gint fd, GIOCondition condition, gpointer self);
  static void onExit(GPid pid, gint status, gpointer self);

  std::unique_ptr<Pasteboard> writer_;
  std::string program_;
  std::int64_t count_ = 0;
  std::function<void()> changed_;
  Entry current_;
  bool seenAny_ = false;   // a first clipboard was read
  bool probed_ = false;    // the current child's first read is in
  bool settling_ = false;  // the watch's first report may repeat that read
  // What our last write put on the clipboard, and until when it may come back.
  std::vector<std::string> ownTexts_;
  Seconds ownUntil_{-1};

  pid_t pid_ = -1;
  int fd_ = -1;
  std::string line_;
  bool skipping_ = false;  // the line under way is too long
  SourceId readWatch_;
  SourceId exitWatch_;
  Seconds startedAt_{0};
  Seconds retry_ = kFirstRetry;
  Timer restart_;
  int starts_ = 0;
  bool givenUp_ = false;
  WeakPtrFactory<WaylandPasteboard> weak_{this};  // last member
};

}  // namespace brim
