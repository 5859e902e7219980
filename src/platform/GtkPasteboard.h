#pragma once
// Pasteboard over GTK's CLIPBOARD selection. X11 keeps no change count: each
// "owner-change" (XFixes) that names a new owner other than this process
// counts as one change. Reads use GTK's asynchronous requests, never the
// wait_for_* calls, whose nested loop would run our timers re-entrantly.
//
// Main thread only; needs an open GDK display.
#include "platform/Pasteboard.h"

#include <memory>

namespace brim {

class GtkPasteboard final : public Pasteboard {
 public:
  GtkPasteboard();
  ~GtkPasteboard() override;
  GtkPasteboard(const GtkPasteboard&) = delete;
  GtkPasteboard& operator=(const GtkPasteboard&) = delete;

  std::int64_t changeCount() const override;
  void onChange(std::function<void()> fn) override;
  void readTargets(std::function<void(std::vector<std::string>)> done) override;
  void readText(std::function<void(std::optional<std::string>)> done) override;
  void writeText(const std::string& text) override;
  void write(std::vector<PasteboardItem> items) override;
  void clear() override;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace brim
