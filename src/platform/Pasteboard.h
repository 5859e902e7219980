#pragma once
// The desktop's clipboard: a change count, the offered targets and text read
// asynchronously, and writes of our own (one text, or several targets in one
// ownership, as a file copy offers "text/uri-list", the file manager's
// "x-special/gnome-copied-files" and plain text together).
//
// The change count counts other programs' copies only: our own writes leave
// it where it was, so a writer never reads its own text back as a new copy.
//
// Implementations: GtkPasteboard (the X CLIPBOARD selection),
// WaylandPasteboard (a Wayland compositor's data-control, GTK writing) and
// FakePasteboard (tests).
//
// Main thread only. Read completions run once, on the main thread, in a later
// turn; a completion may run after its requester is gone, so requesters hold
// themselves weakly. No completion runs after the pasteboard is destroyed.
#include "base/MainQueue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brim {

// One representation offered in a write: a target name and its bytes.
struct PasteboardItem {
  std::string target;
  std::string bytes;
  bool operator==(const PasteboardItem&) const = default;
};

class Pasteboard {
 public:
  // The target that stands for plain text in write(): implementations offer
  // it under every text target their desktop knows.
  static constexpr const char* kText = "text/plain;charset=utf-8";

  virtual ~Pasteboard() = default;
  // How many times another program took the clipboard.
  virtual std::int64_t changeCount() const = 0;
  // Runs fn on the main thread each time the count goes up, in the turn that
  // saw the change (after the count moved). One observer; a new one replaces it.
  virtual void onChange(std::function<void()> fn) = 0;
  // The targets offered now (empty when nothing is offered or the owner does not answer).
  virtual void readTargets(std::function<void(std::vector<std::string>)> done) = 0;
  // The plain text offered now; none without a text representation.
  virtual void readText(std::function<void(std::optional<std::string>)> done) = 0;
  // Takes the clipboard with this text as its only content.
  virtual void writeText(const std::string& text) = 0;
  // Takes the clipboard with several representations at once.
  virtual void write(std::vector<PasteboardItem> items) = 0;
  // Gives up whatever the clipboard holds.
  virtual void clear() = 0;
};

// Test double: the test plays other programs with copy(); reads answer on a
// later turn of the main queue, with the content present when they answer.
class FakePasteboard final : public Pasteboard {
 public:
  // What the clipboard holds now.
  std::vector<std::string> targets;
  std::optional<std::string> text;
  std::vector<PasteboardItem> written;  // our last write()/writeText()
  int writes = 0, clears = 0, textReads = 0, targetReads = 0;

  // Another program copies: a new change.
  void copy(std::vector<std::string> offered, std::optional<std::string> plain) {
    targets = std::move(offered);
    text = std::move(plain);
    ++count_;
    if (changed_) changed_();
  }
  void copyText(const std::string& plain) { copy({"UTF8_STRING", "text/plain;charset=utf-8"}, plain); }

  std::int64_t changeCount() const override { return count_; }
  void onChange(std::function<void()> fn) override { changed_ = std::move(fn); }
  void readTargets(std::function<void(std::vector<std::string>)> done) override {
    ++targetReads;
    later([this, done = std::move(done)] { done(targets); });
  }
  void readText(std::function<void(std::optional<std::string>)> done) override {
    ++textReads;
    later([this, done = std::move(done)] { done(text); });
  }
  // Holding the replies back lets a test copy again before they arrive.
  bool holdReplies = false;
  // Answers the reads held back, with the content present now.
  void answer() {
    auto pending = std::move(pending_);
    pending_.clear();
    for (auto& fn : pending) fn();
  }
  void writeText(const std::string& plain) override { write({{kText, plain}}); }
  void write(std::vector<PasteboardItem> items) override {
    ++writes;
    targets.clear();
    text.reset();
    for (auto& i : items) {
      targets.push_back(i.target);
      if (i.target == kText) text = i.bytes;
    }
    written = std::move(items);
  }
  void clear() override {
    ++clears;
    targets.clear();
    text.reset();
    written.clear();
  }
  ~FakePasteboard() override { *alive_ = false; }

 private:
  void later(std::function<void()> fn) {
    pending_.push_back(std::move(fn));
    if (holdReplies) return;
    MainQueue::main().post([alive = alive_, this] {
      if (*alive) answer();  // alive: `this` is still there
    });
  }
  std::int64_t count_ = 0;
  std::function<void()> changed_;
  std::vector<std::function<void()>> pending_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace brim
