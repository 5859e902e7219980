#pragma once
// The page's renderer process, watched from the host while a page is loaded.
//
// A page is a peer like any other: it may allocate without end or spin its
// main thread for ever. Every kPeriod the watch reads the renderer's memory
// (anonymous, shared and swapped: what its allocations make grow, not the
// libraries it shares with us) and asks its main thread a trivial question.
// Holding more than kMemoryBound, or leaving the question unanswered for
// kStall, ends the renderer (onOverrun says why, the page's termination
// follows). Past a quarter of the bound (above what any cast holds) the
// memory is read every kClosePeriod, so a page growing fast is ended a
// fraction of a second's allocations past the bound.
//
// The system's own guard too: each renderer is the first process the
// kernel's OOM killer picks (oom_score_adj 1000), should memory run out
// between two readings.
//
// The renderer is held by a pidfd from the moment it is known, so end()
// never signals another process that took its number.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

class QWebEnginePage;

class RendererWatch final : public QObject {
 public:
  // A cast holds far less: a page that captures the screen, sends it and
  // decodes it again holds about 130 MiB.
  static constexpr qint64 kMemoryBound = qint64(768) << 20;
  static constexpr int kPeriodMs = 2000;
  static constexpr int kClosePeriodMs = 250;
  // As long as the program gives the host itself before ending it.
  static constexpr int kStallMs = 5000;

  explicit RendererWatch(QWebEnginePage& page);
  ~RendererWatch() override;

  // The renderer was ended for that reason (one line on stderr said more).
  std::function<void(const char* why)> onOverrun;

  // Looks for a new renderer: the engine does not always say it started one.
  void refresh();
  // Ends the renderer last found (SIGKILL). False when there is none.
  bool end();
  // A new document (a navigation) or no renderer: a question asked of the
  // old one no longer counts.
  void forgetQuestion();

 private:
  void follow(qint64 pid);
  void tick();
  void ask();
  // The renderer's memory in bytes, or -1 when it cannot be read.
  qint64 memory() const;
  void overrun(const char* why);

  QWebEnginePage& page_;
  qint64 pid_ = 0;
  int pidfd_ = -1;
  QTimer tick_;
  QTimer stall_;
  QElapsedTimer sinceAsked_;
  int asked_ = 0;          // the question under way; 0 when none
  int lastQuestion_ = 0;
};
