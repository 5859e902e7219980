#pragma once
// The clipboard history: the texts the user copies anywhere, newest first, at
// most 20, each once, kept in the settings under "vey.clipboard.history".
//
// Polls on a 0.6 s beat from start() compare the pasteboard's change count
// with the last one seen; only after a change are the targets, then the text,
// read (both asynchronously; a reply that a newer change overtook is dropped,
// the next tick reads again). The count moves only when the pasteboard says
// so, so the beat's ticks that could find nothing are not run: the manager
// sleeps until a change, which arms the beat's next tick. What a poll takes,
// and when, is what polling all along would give; idle, nothing wakes.
//
// A copy marked concealed or transient, by the macOS markers or the Linux
// password managers' hint, is never read. A text over 1 MiB is not kept:
// every addition rewrites the whole settings file.
//
// Additions are queued on the main queue and run in a later turn. Whatever the
// pasteboard holds when the manager is built or started is never taken.
//
// Main thread only.
#include "base/MainQueue.h"
#include "base/Published.h"
#include "base/WeakPtr.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace brim {

class Pasteboard;
class UserDefaults;

class ClipboardManager : public ObservableObject {
 public:
  static constexpr std::size_t maxItems = 20;
  static constexpr const char* key = "vey.clipboard.history";
  static constexpr const char* concealed = "org.nspasteboard.ConcealedType";
  static constexpr const char* transient = "org.nspasteboard.TransientType";
  static constexpr const char* passwordHint = "x-kde-passwordManagerHint";
  static constexpr std::size_t kMaxTextBytes = 1 << 20;
  static constexpr Seconds kPollInterval{0.6};

  // `pasteboard` may be null: no history is taken, the stored one still shows.
  ClipboardManager(std::shared_ptr<Pasteboard> pasteboard, UserDefaults& defaults);
  ClipboardManager(const ClipboardManager&) = delete;
  ClipboardManager& operator=(const ClipboardManager&) = delete;

  Published<std::vector<std::string>> items{this, {}};

  // Starts polling; called once.
  void start();
  bool started() const { return started_; }
  // Whether a poll is armed (false while nothing has changed since the last).
  bool polling() const { return timer_.active(); }
  // Puts an entry back on the pasteboard and, in a later turn, at the front.
  void copy(const std::string& text);
  void remove(const std::string& text);
  void clear();

 private:
  void poll();
  void changed();
  void taken(std::int64_t change, const std::string& text);
  void add(const std::string& text, std::int64_t change);
  void note(const char* step, std::int64_t change) const;

  std::shared_ptr<Pasteboard> pasteboard_;
  UserDefaults& defaults_;
  std::int64_t lastChange_ = 0;
  bool started_ = false;
  Seconds beat_{0};  // a tick of the beat: start(), then each poll run
  Timer timer_;      // the next poll, armed by a change
  WeakPtrFactory<ClipboardManager> weak_{this};  // last member
};

}  // namespace brim
