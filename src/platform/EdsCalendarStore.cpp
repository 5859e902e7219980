#include "platform/CalendarStore.h"

#include "base/GlibHandles.h"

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
constexpr auto kWholeReadLimit = 60s;
constexpr std::size_t kMaxOccurrences = 1000;
constexpr std::time_t kLatest = 8'000'000'000;
constexpr std::time_t kEarliest = -2'300'000'000;

// Cancels a call that is still running when its time is up.
class CancelAfter {
 public:
  CancelAfter(GCancellable* c, std::chrono::milliseconds limit)
      : thread_([this, c = GObjectPtr<GCancellable>(G_CANCELLABLE(g_object_ref(c))), limit] {
          std::unique_lock lock(mutex_);
          if (!cv_.wait_for(lock, limit, [this] { return done_; })) g_cancellable_cancel(c.get());
        }) {}
  ~CancelAfter() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  CancelAfter(const CancelAfter&) = delete;
  CancelAfter& operator=(const CancelAfter&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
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

struct Collect {
  std::vector<CalendarEvent>* out;
  std::size_t count = 0;
  bool tooMany = false;
};

gboolean collectInstance(ICalComponent* comp, ICalTime* start, ICalTime* end, gpointer data, GCancellable*,
                         GError**) {
  auto* c = static_cast<Collect*>(data);
  if (i_cal_component_get_status(comp) == I_CAL_STATUS_CANCELLED) return TRUE;
  auto s = moment(start);
  if (!s) return TRUE;
  auto e = moment(end);
  if (!e || *e < *s) e = s;
  if (++c->count > kMaxOccurrences) {
    c->tooMany = true;
    return FALSE;
  }
  const char* summary = i_cal_component_get_summary(comp);
  c->out->push_back({summary ? summary : "", *s, *e});
  return TRUE;
}

}  // namespace

// Everything of the service is used under the mutex, with our own main
// context as the thread-default one: the registry and the clients deliver
// their signals there, and a read dispatches what is pending first.
struct EdsCalendarStore::State {
  std::mutex gate;
  bool reading = false;  // under gate
  std::mutex mutex;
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

  // Whether the service's registry has an owner on the session bus.
  bool serviceOnBus() {
    GObjectPtr<GCancellable> cancel(g_cancellable_new());
    CancelAfter limit(cancel.get(), kFindLimit);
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
    GObjectPtr<GCancellable> cancel(g_cancellable_new());
    CancelAfter limit(cancel.get(), kFindLimit);
    // A service that is not running yet is started by the bus, if it can be.
    registry.reset(e_source_registry_new_sync(cancel.get(), nullptr));
    return registry != nullptr;
  }

  ECalClient* client(ESource* source) {
    std::string uid = e_source_get_uid(source);
    if (auto it = clients.find(uid); it != clients.end()) return it->second.get();
    GObjectPtr<GCancellable> cancel(g_cancellable_new());
    CancelAfter limit(cancel.get(), kConnectLimit);
    EClient* c = e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, kConnectWaitSeconds, cancel.get(),
                                           nullptr);
    if (!c) return nullptr;
    return clients.emplace(uid, GObjectPtr<ECalClient>(E_CAL_CLIENT(c))).first->second.get();
  }

  std::optional<std::vector<CalendarEvent>> read(WallTime from, WallTime to) {
    while (g_main_context_iteration(context, FALSE)) {
    }
    if (!findService()) return std::nullopt;
    GList* sources = e_source_registry_list_enabled(registry.get(), E_SOURCE_EXTENSION_CALENDAR);
    if (!sources) return std::nullopt;
    std::vector<CalendarEvent> out;
    std::map<std::string, GObjectPtr<ECalClient>> kept;
    ICalTimezone* zone = localZone();
    for (GList* l = sources; l; l = l->next) {
      auto* source = E_SOURCE(l->data);
      ECalClient* c = client(source);
      if (!c) continue;  // unreachable now (offline account, backend failing): maybe next time
      std::string uid = e_source_get_uid(source);
      kept.emplace(uid, GObjectPtr<ECalClient>(E_CAL_CLIENT(g_object_ref(c))));
      if (zone) e_cal_client_set_default_timezone(c, zone);
      std::vector<CalendarEvent> found;
      Collect collect{&found};
      GObjectPtr<GCancellable> cancel(g_cancellable_new());
      {
        CancelAfter limit(cancel.get(), kReadLimit);
        e_cal_client_generate_instances_sync(c, WallClock::to_time_t(from), WallClock::to_time_t(to), cancel.get(),
                                             collectInstance, &collect);
      }
      if (collect.tooMany) {
        std::fprintf(stderr, "brimlet: calendar skipped (too many occurrences): %s\n", e_source_get_display_name(source));
        continue;
      }
      if (g_cancellable_is_cancelled(cancel.get())) {
        // Too slow this time: open it afresh at the next read.
        kept.erase(uid);
        continue;
      }
      out.insert(out.end(), found.begin(), found.end());
    }
    g_list_free_full(sources, g_object_unref);
    clients = std::move(kept);  // calendars removed or disabled are let go
    return out;
  }
};

EdsCalendarStore::EdsCalendarStore() : state_(std::make_shared<State>()) {}
EdsCalendarStore::~EdsCalendarStore() = default;

void EdsCalendarStore::requestAccess(std::function<void(bool)> done) {
  // Whether the service answers shows at each read.
  done(true);
}

std::optional<std::vector<CalendarEvent>> EdsCalendarStore::events(WallTime from, WallTime to) {
  // Some of the service's calls wait for ever on a service that holds its
  // names but answers nothing, whatever their cancellable says. The read
  // runs on a thread of its own, and is given up at the time limit; until
  // that thread is back, reads find nothing.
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
  std::thread([state = state_, reply, from, to] {
    std::optional<std::vector<CalendarEvent>> found;
    {
      std::lock_guard lock(state->mutex);
      g_main_context_push_thread_default(state->context);
      found = state->read(from, to);
      g_main_context_pop_thread_default(state->context);
    }
    // Free for the next read before this one answers: a read asked for
    // right after must not find this one still going.
    {
      std::lock_guard lock(state->gate);
      state->reading = false;
    }
    {
      std::lock_guard lock(reply->mutex);
      reply->found = std::move(found);
      reply->done = true;
    }
    reply->cv.notify_all();
  }).detach();
  std::unique_lock lock(reply->mutex);
  if (!reply->cv.wait_for(lock, kWholeReadLimit, [&] { return reply->done; })) return std::nullopt;
  return std::move(reply->found);
}

}  // namespace brim
