#include "dashboard/ClipboardManager.h"

#include "base/Text.h"
#include "base/Trace.h"
#include "base/UserDefaults.h"
#include "platform/Pasteboard.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace brim {

namespace {

bool isMarked(const std::vector<std::string>& targets) {
  return std::any_of(targets.begin(), targets.end(), [](const std::string& t) {
    return t == ClipboardManager::concealed || t == ClipboardManager::transient || t == ClipboardManager::passwordHint;
  });
}

}  // namespace

ClipboardManager::ClipboardManager(std::shared_ptr<Pasteboard> pasteboard, UserDefaults& defaults)
    : pasteboard_(std::move(pasteboard)), defaults_(defaults) {
  BRIM_ASSERT_MAIN();
  // Taken as stored: neither capped nor de-duplicated until the next addition.
  if (auto stored = defaults_.stringArray(key)) items.set(std::move(*stored));
  if (pasteboard_) lastChange_ = pasteboard_->changeCount();
}

void ClipboardManager::start() {
  BRIM_ASSERT_MAIN();
  if (!pasteboard_ || started_) return;
  started_ = true;
  lastChange_ = pasteboard_->changeCount();
  beat_ = MainQueue::main().now();
  pasteboard_->onChange([w = weak_.get()] {
    if (auto* m = w.get()) m->changed();
  });
  note("start", lastChange_);
}

void ClipboardManager::changed() {
  if (timer_.active()) return;  // the next tick is already armed
  // The first tick of the 0.6 s beat strictly after now.
  const double period = kPollInterval.count();
  const double since = (MainQueue::main().now() - beat_).count();
  const double ticks = std::floor(std::max(since, 0.0) / period + 1e-9) + 1;
  // A microsecond early, so that rounding never puts it after the tick.
  const Seconds delay = beat_ + Seconds(ticks * period - 1e-6) - MainQueue::main().now();
  timer_ = MainQueue::main().after(std::max(delay, Seconds(0)), [w = weak_.get()] {
    if (auto* m = w.get()) m->poll();
  });
  // After the timer is set: the poll is due at most one interval after this line.
  note("wakes", pasteboard_->changeCount());
}

void ClipboardManager::note(const char* step, std::int64_t change) const {
  if (!tracing("clipboard")) return;
  // Stamped before the lateness is read, so that stamp minus lateness is
  // never later than when the work was due, whatever runs between the two.
  const double at = traceClock();
  std::string line = std::string("clipboard ") + step + " " + std::to_string(change);
  if (auto late = MainQueue::main().lateness()) {
    char s[32];
    std::snprintf(s, sizeof s, " late %.6f", late->count());
    line += s;
  }
  traceAt(at, line);
}

void ClipboardManager::poll() {
  beat_ = MainQueue::main().now();
  std::int64_t change = pasteboard_->changeCount();
  note("poll", change);
  if (change == lastChange_) return;
  // Seen from here on, whatever follows decides.
  lastChange_ = change;
  note("reads", change);
  pasteboard_->readTargets([w = weak_.get(), change](std::vector<std::string> targets) {
    auto* m = w.get();
    if (!m || m->pasteboard_->changeCount() != change || isMarked(targets)) return;
    m->pasteboard_->readText([w, change](std::optional<std::string> text) {
      auto* m = w.get();
      if (m && text) m->taken(change, *text);
    });
  });
}

void ClipboardManager::taken(std::int64_t change, const std::string& text) {
  if (pasteboard_->changeCount() != change) return;  // overtaken: the next tick reads the newer copy
  if (text.size() > kMaxTextBytes) return;
  if (trimUnicodeWhitespace(text).empty()) return;
  add(text, change);
  // Noted once queued: the addition is due no later than this line.
  note("taken", change);
}

void ClipboardManager::add(const std::string& text, std::int64_t change) {
  // The whole addition runs in a later turn, as one block.
  MainQueue::main().post([w = weak_.get(), text, change] {
    auto* m = w.get();
    if (!m) return;
    m->note("adds", change);
    std::vector<std::string> list = *m->items;
    std::erase(list, text);
    list.insert(list.begin(), text);
    if (list.size() > maxItems) list.resize(maxItems);
    m->items = list;
    m->defaults_.set(key, list);
    m->note("stored", change);
  });
}

void ClipboardManager::copy(const std::string& text) {
  BRIM_ASSERT_MAIN();
  if (pasteboard_) {
    pasteboard_->clear();
    pasteboard_->writeText(text);
    lastChange_ = pasteboard_->changeCount();
  }
  add(text, lastChange_);
}

void ClipboardManager::remove(const std::string& text) {
  BRIM_ASSERT_MAIN();
  std::vector<std::string> list = *items;
  std::erase(list, text);
  items = list;
  defaults_.set(key, list);
}

void ClipboardManager::clear() {
  BRIM_ASSERT_MAIN();
  items = std::vector<std::string>{};
  defaults_.remove(key);
}

}  // namespace brim
