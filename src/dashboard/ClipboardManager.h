#pragma once
// The clipboard history: the texts the user copies anywhere, newest first, at
// most 20, each once, kept in the settings under "vey.clipboard.history".
//
// A 0.6 s timer compares the pasteboard's change count with the last one
// seen; only after a change are the targets, then the text, read (both
// asynchronously; a reply that a newer change overtook is dropped, the next
// tick reads again). A copy marked concealed or transient, by the macOS
// markers or the Linux password managers' hint, is never read. A text over
// 1 MiB is not kept: every addition rewrites the whole settings file.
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
  bool started() const { return timer_.active(); }
  // Puts an entry back on the pasteboard and, in a later turn, at the front.
  void copy(const std::string& text);
  void remove(const std::string& text);
  void clear();

 private:
  void poll();
  void taken(std::int64_t change, const std::string& text);
  void add(const std::string& text, std::int64_t change);
  void note(const char* step, std::int64_t change) const;

  std::shared_ptr<Pasteboard> pasteboard_;
  UserDefaults& defaults_;
  std::int64_t lastChange_ = 0;
  Timer timer_;
  WeakPtrFactory<ClipboardManager> weak_{this};  // last member
};

}  // namespace brim
