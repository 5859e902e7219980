#pragma once
// Timestamped lines on stderr that let a check from outside time what the
// program shows against the clicks it reads, on the program's own clock:
// a loaded machine then slows the check's screenshots, not the figures.
// On only when BRIMLET_TRACE names tags (comma-separated). Main thread only.
// Same line form as base/Trace.h's moments, so one reader takes both:
//
//   brimlet: trace <seconds> clic                          the left button's release, as read
//   brimlet: trace <seconds> image <begun>                 after each drawn frame
//   brimlet: trace <seconds> vue <tag> <opacity> <begun>   after each drawn frame that
//                                                        draws the tagged view, and the
//                                                        first that no longer does
//   brimlet: trace <seconds> shape <x> <y> <w> <h>         the window cut to new bounds
//                                                        (tag "shape"; 0 0 0 0: to nothing)
//
// Seconds are the steady clock's (CLOCK_MONOTONIC); `begun` is when that
// frame began (its content is decided then; the rest is drawing). Opacity
// has two decimals, 0 for a view not in the tree.
#include "ui/ViewHost.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brim {

class FrameTrace {
 public:
  static constexpr const char* kVariable = "BRIMLET_TRACE";
  static constexpr const char* kShapeTag = "shape";
  // The tags the variable names; none when it is unset or empty.
  static std::vector<std::string> tagsFromEnvironment();
  static std::vector<std::string> parseTags(std::string_view value);

  // `out` receives each line without its newline (stderr by default).
  explicit FrameTrace(std::vector<std::string> tags, std::function<void(const std::string&)> out = {});

  void clic();
  void frameBegins();
  void frameDrawn(const ui::ViewHost& host);
  // The window's shape as a frame laid it out, in window pixels.
  void shape(const std::vector<Rect>& pixels);

  // The opacity the view tagged `tag` is drawn at: the product of its
  // ancestors' opacity effects and of the fades they enter or leave with;
  // the most visible one when several carry the tag, 0 when none does.
  static double drawnOpacity(const ui::ViewHost& host, std::string_view tag);

 private:
  void write(const std::string& what) const;
  static double seconds();

  std::vector<std::string> tags_;
  std::vector<std::optional<int>> last_;  // hundredths, as last written
  bool traceShape_ = false;
  std::optional<double> begun_;
  std::optional<Rect> shapeBounds_;
  std::function<void(const std::string&)> out_;
};

}  // namespace brim
