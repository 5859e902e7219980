#include "base/GlibMainQueue.h"

#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace brim {
namespace {

// Written on the main thread under gInstallMutex; read there freely and
// elsewhere only under the mutex, by the router below.
std::atomic<MainQueue*> gInstalled{nullptr};
std::mutex gInstallMutex;

// When the work the loop runs now was due (g_get_monotonic_time); -1 outside.
thread_local gint64 tDue = -1;

// Marks the work running for the scope; nested loops restore the outer one.
struct Running {
  gint64 outer = tDue;
  explicit Running(gint64 due) { tDue = due; }
  ~Running() { tDue = outer; }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
};

struct Posted {
  std::function<void()> fn;
  gint64 posted = g_get_monotonic_time();
};

gboolean runPosted(gpointer data) {
  auto* p = static_cast<Posted*>(data);
  Running running(p->posted);
  p->fn();
  return G_SOURCE_REMOVE;
}

void freePosted(gpointer data) { delete static_cast<Posted*>(data); }

guint toMillis(Seconds s) {
  double ms = s.count() * 1000.0;
  if (!(ms > 0)) return 0;  // also catches NaN
  if (ms > 4.0e9) return 4000000000u;
  return static_cast<guint>(ms + 0.5);
}

// A GLib timeout source owned by a Timer. The source keeps the callback; the
// state only remembers the id so that cancel() can remove it.
struct GlibTimerState final : Timer::State, std::enable_shared_from_this<GlibTimerState> {
  guint id = 0;
  bool repeating = false;
  bool onSecondGrid = false;
  std::function<void()> fn;

  static gboolean fire(gpointer data) {
    // The source holds a strong reference (see start); copy it so that a
    // cancel() from inside fn cannot free us mid-call.
    auto self = *static_cast<std::shared_ptr<GlibTimerState>*>(data);
    if (!self->repeating) self->id = 0;
    auto f = self->fn;  // fn may cancel and reset
    // While it dispatches, a timeout's ready time is still the moment it
    // fired for; GLib sets the next one after the callback returns.
    Running running(g_source_get_ready_time(g_main_current_source()));
    f();
    return self->repeating && self->id != 0 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
  }
  static void destroyRef(gpointer data) { delete static_cast<std::shared_ptr<GlibTimerState>*>(data); }

  void start(Seconds interval) {
    auto* ref = new std::shared_ptr<GlibTimerState>(shared_from_this());
    if (onSecondGrid)
      id = g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, static_cast<guint>(interval.count()), &GlibTimerState::fire,
                                      ref, &GlibTimerState::destroyRef);
    else
      id = g_timeout_add_full(G_PRIORITY_DEFAULT, toMillis(interval), &GlibTimerState::fire, ref,
                              &GlibTimerState::destroyRef);
  }
  void cancel() override {
    if (id != 0) {
      guint old = id;
      id = 0;
      g_source_remove(old);
    }
  }
  bool active() const override { return id != 0; }
};

// An alarm is one GLib source made once, armed by setting when it is next
// ready: arming allocates nothing and adds no source. The source owns the
// work; GLib holds the source while it dispatches, so work that destroys
// its alarm finishes first.
struct AlarmSource {
  GSource source;
  std::function<void()>* fn;
};

gboolean dispatchAlarm(GSource* s, GSourceFunc, gpointer) {
  const gint64 due = g_source_get_ready_time(s);
  g_source_set_ready_time(s, -1);  // once per arming; the work may arm again
  Running running(due);
  (*reinterpret_cast<AlarmSource*>(s)->fn)();
  return G_SOURCE_CONTINUE;
}

void finalizeAlarm(GSource* s) { delete reinterpret_cast<AlarmSource*>(s)->fn; }

GSourceFuncs kAlarmFuncs{nullptr, nullptr, &dispatchAlarm, &finalizeAlarm, nullptr, nullptr};

struct GlibAlarmState final : Alarm::State {
  GSource* source;
  explicit GlibAlarmState(std::function<void()> fn) : source(g_source_new(&kAlarmFuncs, sizeof(AlarmSource))) {
    reinterpret_cast<AlarmSource*>(source)->fn = new std::function<void()>(std::move(fn));
    g_source_attach(source, nullptr);
  }
  ~GlibAlarmState() override {
    g_source_destroy(source);
    g_source_unref(source);
  }
  GlibAlarmState(const GlibAlarmState&) = delete;
  GlibAlarmState& operator=(const GlibAlarmState&) = delete;
  void arm(Seconds delay) override {
    // Microseconds, as the clock counts (not rounded to milliseconds as
    // timeouts are: it never runs early); NaN and less than none: at once.
    const double us = std::clamp(delay.count() * 1e6, 0.0, 1e13);
    g_source_set_ready_time(source, g_get_monotonic_time() + (us > 0 ? gint64(std::ceil(us)) : 0));
  }
  void disarm() override { g_source_set_ready_time(source, -1); }
  bool armed() const override { return g_source_get_ready_time(source) >= 0; }
};

}  // namespace

GlibMainQueue::GlibMainQueue() : start_(g_get_monotonic_time()) {}

GlibMainQueue& GlibMainQueue::shared() {
  static GlibMainQueue* q = new GlibMainQueue();  // lives as long as the process
  return *q;
}

void GlibMainQueue::post(std::function<void()> fn) {
  // g_idle_add_full is safe from any thread and wakes the default context.
  g_idle_add_full(G_PRIORITY_DEFAULT, &runPosted, new Posted{std::move(fn)}, &freePosted);
}

Timer GlibMainQueue::after(Seconds delay, std::function<void()> fn) {
  auto s = std::make_shared<GlibTimerState>();
  s->fn = std::move(fn);
  s->start(delay);
  return Timer(s);
}

Alarm GlibMainQueue::alarm(std::function<void()> fn) { return Alarm(std::make_unique<GlibAlarmState>(std::move(fn))); }

// Work every whole number of seconds that may come up to a second late runs
// on the loop's second grid, where all such timers fall due together: one
// wake-up for them all instead of one each. The period stays; the first run
// comes within a second after it.
Timer GlibMainQueue::every(Seconds period, std::function<void()> fn, Seconds tolerance) {
  auto s = std::make_shared<GlibTimerState>();
  s->repeating = true;
  const double p = period.count();
  s->onSecondGrid = tolerance.count() >= 1 && p >= 1 && p <= 4.0e6 && p == std::floor(p);
  s->fn = std::move(fn);
  s->start(period);
  return Timer(s);
}

Seconds GlibMainQueue::now() const { return Seconds(double(g_get_monotonic_time() - start_) / 1e6); }

WallTime GlibMainQueue::wallNow() const { return WallClock::now(); }

// The process's first thread runs the loop, whichever thread happened to
// create this object (a worker may post before the main thread asks).
bool GlibMainQueue::isMainThread() const { return gettid() == getpid(); }

std::optional<Seconds> GlibMainQueue::lateness() const {
  if (tDue < 0) return std::nullopt;
  return Seconds(double(std::max<gint64>(g_get_monotonic_time() - tDue, 0)) / 1e6);
}

void GlibMainQueue::run() {
  if (!loop_) loop_ = reinterpret_cast<struct _GMainLoop*>(g_main_loop_new(nullptr, FALSE));
  g_main_loop_run(reinterpret_cast<GMainLoop*>(loop_));
}

void GlibMainQueue::stop() {
  if (loop_) g_main_loop_quit(reinterpret_cast<GMainLoop*>(loop_));
}

bool GlibMainQueue::iterate(bool mayBlock) { return g_main_context_iteration(nullptr, mayBlock); }

namespace {

MainQueue& installed() {
  MainQueue* q = gInstalled.load(std::memory_order_acquire);
  return q ? *q : GlibMainQueue::shared();
}

// What other threads get as the main queue: each call reaches the queue
// installed at that moment while holding the install lock, so a worker
// posting its result as a test's queue is swapped out and destroyed posts
// either into that queue before it goes or into the next one, never into
// one half gone.
class Router final : public MainQueue {
 public:
  void post(std::function<void()> fn) override {
    std::lock_guard lock(gInstallMutex);
    installed().post(std::move(fn));
  }
  Timer after(Seconds delay, std::function<void()> fn) override {
    std::lock_guard lock(gInstallMutex);
    return installed().after(delay, std::move(fn));
  }
  Timer every(Seconds period, std::function<void()> fn, Seconds tolerance) override {
    std::lock_guard lock(gInstallMutex);
    return installed().every(period, std::move(fn), tolerance);
  }
  Alarm alarm(std::function<void()> fn) override {
    std::lock_guard lock(gInstallMutex);
    return installed().alarm(std::move(fn));
  }
  Seconds now() const override {
    std::lock_guard lock(gInstallMutex);
    return installed().now();
  }
  WallTime wallNow() const override {
    std::lock_guard lock(gInstallMutex);
    return installed().wallNow();
  }
  bool isMainThread() const override {
    std::lock_guard lock(gInstallMutex);
    return installed().isMainThread();
  }
  std::optional<Seconds> lateness() const override {
    std::lock_guard lock(gInstallMutex);
    return installed().lateness();
  }
};

bool onFirstThread() {
  static thread_local const bool first = gettid() == getpid();
  return first;
}

}  // namespace

MainQueue& MainQueue::main() {
  if (onFirstThread()) return installed();
  static Router* router = new Router();  // lives as long as the process
  return *router;
}

void MainQueue::install(MainQueue* q) {
  std::lock_guard lock(gInstallMutex);
  gInstalled.store(q, std::memory_order_release);
}

ScopedMainQueue::ScopedMainQueue(MainQueue& q) : previous_(gInstalled.load()) { MainQueue::install(&q); }

ScopedMainQueue::~ScopedMainQueue() { MainQueue::install(previous_); }

void assertMainThread(const char* file, int line) {
  if (!MainQueue::main().isMainThread()) {
    std::fprintf(stderr, "%s:%d: main-thread state touched from another thread\n", file, line);
    std::abort();
  }
}

}  // namespace brim
