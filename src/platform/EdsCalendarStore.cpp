#include "platform/CalendarStore.h"

#include "base/GlibHandles.h"
#include "base/WorkQueue.h"

#include <libecal/libecal.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <thread>

namespace brim {
namespace {

using namespace std::chrono_literals;

constexpr const char* kSourcesName = "org.gnome.evolution.dataserver.Sources5";
// Time limits of one read: finding the service, opening a calendar (the
// service's own wait included), expanding one calendar.
constexpr auto kFindLimit = 5s;
constexpr guint32 kConnectWaitSeconds = 4;
constexpr auto kConnectLimit = 6s;
constexpr auto kReadLimit = 10s;
// How long a cancelled expansion may take to say it has ended.
constexpr auto kCancelGrace = 5s;
constexpr std::size_t kMaxOccurrences = 1000;
constexpr std::time_t kLatest = 8'000'000'000;
constexpr std::time_t kEarliest = -2'300'000'000;

// The store going away: every wait of a read ends at once, and the call
// that is out is cancelled.
class Stopper {
 public:
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    cv_.notify_all();
  }
  bool stopped() {
    std::lock_guard lock(mutex_);
    return stopped_;
  }
  // Waits until pred() holds, the store goes away or the time is up; whether pred() holds.
  template <class Pred>
  bool waitFor(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds limit, Pred pred) {
    return cv_.wait_for(lock, limit, [&] { return pred() || stopped_; }) && pred();
  }
  std::mutex& mutex() { return mutex_; }
  void wake() { cv_.notify_all(); }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stopped_ = false;
};

// Cancels a call that is still running when its time is up, or at once when
// the store goes away.
class CancelAfter {
 public:
  CancelAfter(Stopper& stop, GCancellable* c, std::chrono::milliseconds limit)
      : stop_(stop), thread_([this, c = GObjectPtr<GCancellable>(G_CANCELLABLE(g_object_ref(c))), limit] {
          std::unique_lock lock(stop_.mutex());
          if (!stop_.waitFor(lock, limit, [this] { return done_; })) g_cancellable_cancel(c.get());
        }) {}
  ~CancelAfter() {
    {
      std::lock_guard lock(stop_.mutex());
      done_ = true;
    }
    stop_.wake();
    thread_.join();
  }
  CancelAfter(const CancelAfter&) = delete;
  CancelAfter& operator=(const CancelAfter&) = delete;

 private:
  Stopper& stop_;
  bool done_ = false;  // under the stopper's mutex
  std::thread thread_;
};

std::optional<WallTime> wall(std::time_t t) {
  if (t == static_cast<std::time_t>(-1) || t < kEarliest || t > kLatest) return std::nullopt;
  return WallClock::from_time_t(t);
}

// A date, or a time without a zone, as the user's local time.
std::optional<WallTime> localFields(const ICalTime* t, bool date) {
  gint y = 0, m = 0, d = 0, h = 0, min = 0, s = 0;
  i_cal_time_get_date(t, &y, &m, &d);
  if (!date) i_cal_time_get_time(t, &h, &min, &s);
  if (y < 1900 || y > 2200) return std::nullopt;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = m - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = min;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  return wall(std::mktime(&tm));
}

std::optional<WallTime> moment(const ICalTime* t) {
  if (!t || i_cal_time_is_null_time(t)) return std::nullopt;
  if (i_cal_time_is_date(t)) return localFields(t, true);
  ICalTimezone* zone = i_cal_time_get_timezone(t);
  if (!zone) return localFields(t, false);
  gint y = i_cal_time_get_year(t);
  if (y < 1900 || y > 2200) return std::nullopt;
  return wall(i_cal_time_as_timet_with_zone(t, zone));
}

// The user's zone, as the C library sees it (TZ first).
ICalTimezone* localZone() {
  if (const char* tz = std::getenv("TZ"); tz && *tz) {
    if (*tz == ':') ++tz;
    if (ICalTimezone* z = i_cal_timezone_get_builtin_timezone(tz)) return z;
  }
  return e_cal_util_get_system_timezone();
}

// What the expansion of one calendar found. Shared with the library's
// callbacks, which may outlive a read that gave up on them.
struct Expansion {
  std::vector<CalendarEvent> found;
  std::size_t count = 0;
  bool tooMany = false;
  bool done = false;  // the library has let go of it
};

gboolean collectInstance(ICalComponent* comp, ICalTime* start, ICalTime* end, gpointer data, GCancellable*,
                         GError**) {
  auto& c = **static_cast<std::shared_ptr<Expansion>*>(data);
  if (i_cal_component_get_status(comp) == I_CAL_STATUS_CANCELLED) return TRUE;
  auto s = moment(start);
  if (!s) return TRUE;
  auto e = moment(end);
  if (!e || *e < *s) e = s;
  if (++c.count > kMaxOccurrences) {
    c.tooMany = true;
    return FALSE;
  }
  const char* summary = i_cal_component_get_summary(comp);
  c.found.push_back({summary ? summary : "", *s, *e});
  return TRUE;
}

void expansionDone(gpointer data) {
  auto* held = static_cast<std::shared_ptr<Expansion>*>(data);
  (*held)->done = true;
  delete held;
}

}  // namespace

// Everything of the service is used on the store's own read queue, with our
// own main context as the thread-default one: the registry and the clients
// deliver their signals and answers there, and a read dispatches what is
// pending first.
struct EdsCalendarStore::State {
  Stopper stopper;
  std::mutex gate;
  bool reading = false;  // under gate
  GMainContext* context = g_main_context_new();
  GObjectPtr<ESourceRegistry> registry;
  std::map<std::string, GObjectPtr<ECalClient>> clients;  // by source UID

  ~State() {
    clients.clear();
    registry.reset();
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_unref(context);
  }

  // Any thread: the read ends as soon as it can, and no call is started.
  void stop() {
    stopper.stop();
    g_main_context_wakeup(context);
  }

  // Whether the service's registry has an owner on the session bus.
  bool serviceOnBus() {
    GObjectPtr<GCancellable> cancel(g_cancellable_new());
    CancelAfter limit(stopper, cancel.get(), kFindLimit);
    GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, cancel.get(), nullptr));
    if (!bus) return false;
    GVariant* reply = g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", kSourcesName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
        static_cast<int>(std::chrono::milliseconds(kFindLimit).count()), cancel.get(), nullptr);
    if (!reply) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
  }

  bool findService() {
    // A registry whose service went away lists what it last saw: start again.
    if (registry && !serviceOnBus()) {
      clients.clear();
      registry.reset();
    }
    if (registry) return true;
    if (stopper.stopped()) return false;
    GObjectPtr<GCancellable> cancel(g_cancellable_new());
    CancelAfter limit(stopper, cancel.get(), kFindLimit);
    // A service that is not running yet is started by the bus, if it can be.
    registry.reset(e_source_registry_new_sync(cancel.get(), nullptr));
    return registry != nullptr;
  }

  ECalClient* client(ESource* source) {
    std::string uid = e_source_get_uid(source);
    if (auto it = clients.find(uid); it != clients.end()) return it->second.get();
    GObjectPtr<GCancellable> cancel(g_cancellable_new());
    CancelAfter limit(stopper, cancel.get(), kConnectLimit);
    EClient* c = e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, kConnectWaitSeconds, cancel.get(),
                                           nullptr);
    if (!c) return nullptr;
    return clients.emplace(uid, GObjectPtr<ECalClient>(E_CAL_CLIENT(c))).first->second.get();
  }

  // The occurrences of one calendar, expanded by the library on our context.
  // Its blocking expansion fetches the events without a cancellable, so a
  // service that answers nothing would hold it for ever: here the fetch is
  // cancelled at the time limit or when the store goes away. None when it
  // did not end in time.
  std::shared_ptr<Expansion> expand(ECalClient* c, WallTime from, WallTime to) {
    auto expansion = std::make_shared<Expansion>();
    GObjectPtr<GCancellable> cancel(g_cancellable_new());
    e_cal_client_generate_instances(c, WallClock::to_time_t(from), WallClock::to_time_t(to), cancel.get(),
                                    collectInstance, new std::shared_ptr<Expansion>(expansion), expansionDone);
    const auto began = std::chrono::steady_clock::now();
    auto giveUpAt = began + kReadLimit;
    bool cancelled = false;
    while (!expansion->done) {
      auto now = std::chrono::steady_clock::now();
      if (!cancelled && (now >= giveUpAt || stopper.stopped())) {
        g_cancellable_cancel(cancel.get());
        cancelled = true;
        giveUpAt = now + kCancelGrace;
      } else if (cancelled && now >= giveUpAt) {
        return nullptr;  // it holds its own share of what it fills
      }
      // Woken by the library's answers, by stop(), or at the next limit.
      auto wait = std::chrono::ceil<std::chrono::milliseconds>(giveUpAt - now);
      GSource* timer = g_timeout_source_new(static_cast<guint>(std::max<long long>(1, wait.count())));
      g_source_set_callback(timer, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
      g_source_attach(timer, context);
      g_main_context_iteration(context, TRUE);
      g_source_destroy(timer);
      g_source_unref(timer);
    }
    if (cancelled) return nullptr;
    return expansion;
  }

  std::optional<std::vector<CalendarEvent>> read(WallTime from, WallTime to) {
    while (g_main_context_iteration(context, FALSE)) {
    }
    if (stopper.stopped() || !findService()) return std::nullopt;
    GList* sources = e_source_registry_list_enabled(registry.get(), E_SOURCE_EXTENSION_CALENDAR);
    if (!sources) return std::nullopt;
    std::vector<CalendarEvent> out;
    std::map<std::string, GObjectPtr<ECalClient>> kept;
    ICalTimezone* zone = localZone();
    for (GList* l = sources; l && !stopper.stopped(); l = l->next) {
      auto* source = E_SOURCE(l->data);
      ECalClient* c = client(source);
      if (!c) continue;  // unreachable now (offline account, backend failing): maybe next time
      std::string uid = e_source_get_uid(source);
      if (zone) e_cal_client_set_default_timezone(c, zone);
      auto expansion = expand(c, from, to);
      if (!expansion) continue;  // too slow this time: opened afresh at the next read
      kept.emplace(uid, GObjectPtr<ECalClient>(E_CAL_CLIENT(g_object_ref(c))));
      if (expansion->tooMany) {
        std::fprintf(stderr, "brimlet: calendar skipped (too many occurrences): %s\n", e_source_get_display_name(source));
        continue;
      }
      out.insert(out.end(), expansion->found.begin(), expansion->found.end());
    }
    g_list_free_full(sources, g_object_unref);
    clients = std::move(kept);  // calendars removed or disabled are let go
    if (stopper.stopped()) return std::nullopt;
    return out;
  }
};

EdsCalendarStore::EdsCalendarStore(Seconds wholeReadLimit)
    : wholeReadLimit_(wholeReadLimit),
      state_(std::make_shared<State>()),
      queue_(std::make_unique<WorkQueue>("vey.calendar.service")) {}

EdsCalendarStore::~EdsCalendarStore() {
  // The read that is out ends at its next step; the queue waits for it.
  state_->stop();
  queue_.reset();
}

void EdsCalendarStore::requestAccess(std::function<void(bool)> done) {
  // Whether the service answers shows at each read.
  done(true);
}

bool EdsCalendarStore::reading() const {
  std::lock_guard lock(state_->gate);
  return state_->reading;
}

std::optional<std::vector<CalendarEvent>> EdsCalendarStore::events(WallTime from, WallTime to) {
  // A read is given up at the time limit while it goes on on the store's
  // queue; until it is back, reads find nothing, and its answer is dropped.
  struct Reply {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    std::optional<std::vector<CalendarEvent>> found;
  };
  {
    std::lock_guard lock(state_->gate);
    if (state_->reading) return std::nullopt;
    state_->reading = true;
  }
  auto reply = std::make_shared<Reply>();
  queue_->async([state = state_, waiting = std::weak_ptr<Reply>(reply), from, to] {
    g_main_context_push_thread_default(state->context);
    auto found = state->read(from, to);
    g_main_context_pop_thread_default(state->context);
    // Free for the next read before this one answers: a read asked for
    // right after must not find this one still going.
    {
      std::lock_guard lock(state->gate);
      state->reading = false;
    }
    auto r = waiting.lock();
    if (!r) return;  // given up
    {
      std::lock_guard lock(r->mutex);
      r->found = std::move(found);
      r->done = true;
    }
    r->cv.notify_all();
  });
  std::unique_lock lock(reply->mutex);
  if (!reply->cv.wait_for(lock, wholeReadLimit_, [&] { return reply->done; })) return std::nullopt;
  return std::move(reply->found);
}

}  // namespace brim
