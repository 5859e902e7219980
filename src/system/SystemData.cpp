#include "system/SystemData.h"

#include "base/Http.h"
#include "base/Task.h"
#include "base/UserDefaults.h"
#include "base/WorkQueue.h"
#include "system/AppleScriptPlayers.h"
#include "system/MprisPlayers.h"
#include "system/ProcessRunner.h"
#include "system/SystemDataCore.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <cstdlib>
#include <ctime>
#include <filesystem>

namespace brim {
namespace {

using namespace std::chrono_literals;

constexpr const char* kQueue = "vey.system";
// The calendar reads files and asks the calendar service: a slow service or
// a hostile file must not hold the music, battery and Bluetooth jobs.
constexpr const char* kCalendarQueue = "vey.calendar";
constexpr const char* kArtworkName = "vey_art.jpg";
constexpr const char* kUntitledEvent = "Évènement";
constexpr auto kCalendarBack = std::chrono::seconds(259200);   // 72 hours
constexpr auto kCalendarAhead = std::chrono::seconds(1209600); // 14 days
constexpr Seconds kProbeTimeout = 4s;
constexpr Seconds kProbeWait = 5s;
// How far a reported position may stray from the extrapolated one before the
// position is sampled again.
constexpr double kPositionSlack = 1.0;

WorkQueue& systemQueue() { return WorkQueue::named(kQueue); }

// Clears a busy flag on every way out of a job.
struct ClearOnExit {
  std::atomic<bool>& flag;
  ~ClearOnExit() { flag.store(false); }
};

std::mutex gInterpreterMutex;
std::string gInterpreter;

// Our artwork file's path goes into a script between double quotes.
bool scriptSafe(const std::string& path) { return path.find_first_of("\"\\\n\r") == std::string::npos; }

bool privateFolder(const std::string& dir) {
  struct stat st {};
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

WallTime startOfLocalDay(WallTime t) {
  std::time_t tt = WallClock::to_time_t(t);
  std::tm tm{};
  ::localtime_r(&tt, &tm);
  tm.tm_hour = 0;
  tm.tm_min = 0;
  tm.tm_sec = 0;
  tm.tm_isdst = -1;
  std::time_t midnight = std::mktime(&tm);
  return midnight == static_cast<std::time_t>(-1) ? t : WallClock::from_time_t(midnight);
}

// Where the published pair (position, sample time) puts the track at `now`,
// as the views extrapolate it.
double extrapolated(const MusicInfo& m, WallTime sampledAt, WallTime now) {
  double p = m.position;
  if (m.playing) p += std::chrono::duration<double>(now - sampledAt).count();
  if (m.duration > 0) p = std::min(p, m.duration);
  return p;
}

// A poll's track record. The sample time moves only when the play state or
// the track changes or the player's position leaves the extrapolation by
// more than a second; otherwise the published position stays with its
// sample time, and a paused or steadily playing track publishes nothing.
void publishTrack(SystemData& s, MusicInfo info) {
  const WallTime now = MainQueue::main().wallNow();
  const auto& old = *s.music;
  const bool resample = !old || old->playing != info.playing || old->title != info.title ||
                        old->artist != info.artist ||
                        !(std::fabs(info.position - extrapolated(*old, *s.positionSampledAt, now)) <= kPositionSlack);
  if (!resample) info.position = old->position;
  s.music.setIfChanged(std::move(info));
  if (resample) s.positionSampledAt = now;
}

void musicJob(const std::shared_ptr<SystemData::Core>& core, const WeakPtr<SystemData>& model) {
  ClearOnExit clear{core->musicBusy};
  PlayerReply reply = core->players->nowPlaying();
  auto& main = MainQueue::main();
  switch (reply.kind) {
    case PlayerReply::Kind::unreadable:
      return;
    case PlayerReply::Kind::nothing:
      // Forget the key too, so the same track fetches its artwork again
      // when it comes back.
      core->setKey({});
      if (core->toldNothing.exchange(true)) return;  // nothing playing, as published: no need to wake the main thread
      main.post([model] {
        if (auto s = model.get()) {
          s->music.setIfChanged(std::nullopt);
          s->artwork.setIfChanged(nullptr);
        }
      });
      return;
    case PlayerReply::Kind::track:
      break;
  }
  const MusicInfo info = reply.info;
  core->toldNothing = false;
  main.post([model, info] {
    if (auto s = model.get()) publishTrack(*s, info);
  });
  std::string key = trackKey(info.artist, info.title);
  if (core->isCurrent(key)) return;
  core->setKey(key);
  main.post([model] {
    if (auto s = model.get()) {
      s->lyrics.setIfChanged(std::vector<LyricLine>{});
      s->artwork.setIfChanged(nullptr);
    }
  });
  startArtworkLookup(core, model, info.artworkURL, info.artist, info.title, key);
  startLyricsLookup(core, model, reply.file, info.artist, info.title, info.duration, key);
}

void batteryJob(const std::shared_ptr<SystemData::Core>& core, const WeakPtr<SystemData>& model) {
  for (auto& source : core->platform.power->sources()) {
    if (!source.capacity) continue;
    BatteryInfo info{*source.capacity, source.onACPower};
    MainQueue::main().post([model, info] {
      if (auto s = model.get()) s->battery.setIfChanged(info);
    });
    return;
  }
}

void airpodsJob(const std::shared_ptr<SystemData::Core>& core, const WeakPtr<SystemData>& model) {
  ClearOnExit clear{core->apBusy};
  auto list = core->platform.bluetooth->batteries();
  if (!list) return;
  std::optional<AirpodsInfo> info;
  if (!list->empty()) info = AirpodsInfo{list->front().name, std::nullopt, std::nullopt, std::nullopt, list->front().percent};
  MainQueue::main().post([model, info] {
    if (auto s = model.get()) s->airpods.setIfChanged(info);
  });
}

// Sorts the events, picks the current one and publishes both on the main queue.
void publishEvents(std::vector<CalendarEvent> found, const WeakPtr<SystemData>& model, WallTime now) {
  std::stable_sort(found.begin(), found.end(), [](auto& a, auto& b) { return a.start < b.start; });
  std::vector<EventInfo> list;
  list.reserve(found.size());
  for (auto& e : found) list.push_back({e.title.empty() ? kUntitledEvent : e.title, e.start, e.end});
  std::optional<EventInfo> current;
  for (auto& e : list)
    if (e.end >= now) {
      current = e;
      break;
    }
  MainQueue::main().post([model, current, list = std::move(list)] {
    if (auto s = model.get()) {
      s->event.setIfChanged(current);
      s->events.setIfChanged(list);
    }
  });
}

void calendarJob(const std::shared_ptr<SystemData::Core>& core, const WeakPtr<SystemData>& model, WallTime now) {
  ClearOnExit clear{core->calBusy};
  auto start = startOfLocalDay(now - kCalendarBack);
  // The user's own files are shown while a slow calendar service is waited for.
  auto found = core->platform.calendar->eventsInStages(
      start, now + kCalendarAhead, [&](const std::vector<CalendarEvent>& early) { publishEvents(early, model, now); });
  if (!found) return;
  publishEvents(std::move(*found), model, now);
}

// One HEAD request; a reply that has not come within the limit counts as none.
CallbackAwaiter<HttpResponse> fetchWithin(HttpClient& http, HttpRequest req, Seconds limit) {
  return CallbackAwaiter<HttpResponse>([&http, req = std::move(req), limit](std::function<void(HttpResponse)> done) {
    HttpCall call = http.send(req, std::move(done));
    auto guard = std::make_shared<Timer>(MainQueue::main().after(limit, [call]() mutable { call.cancel(); }));
    return std::function<void()>([call, guard]() mutable { call.cancel(); });
  });
}

// The three services, one after another, on the main queue (the HTTP
// client's). Up: any HTTP reply below 500.
Task<void> probeServices(WeakPtr<SystemData> model, std::array<std::string, 3> urls) {
  std::array<bool, 3> up{};
  for (std::size_t i = 0; i < urls.size(); ++i) {
    if (!model) co_return;  // the client is the model's: not used past it
    HttpRequest req;
    req.method = "HEAD";
    req.url = urls[i];
    req.timeout = kProbeTimeout;
    HttpResponse r = co_await fetchWithin(model->http(), std::move(req), kProbeWait);
    up[i] = r.error == HttpError::none && r.status > 0 && r.status < 500;
  }
  if (auto s = model.get()) s->services.setIfChanged(ServicesInfo{up[0], up[1], up[2]});
}

}  // namespace

SystemSettings SystemSettings::fromDefaults(const UserDefaults& defaults) {
  SystemSettings s;
  auto read = [&](const char* key, std::string& into) {
    if (auto v = defaults.string(key)) into = *v;
  };
  read("vey.system.osascript", s.appleScriptInterpreter);
  read("vey.system.iTunesSearchURL", s.iTunesSearchBaseURL);
  read("vey.system.lrclibURL", s.lrclibBaseURL);
  read("vey.system.partyURL", s.partyBaseURL);
  read("vey.system.dropURL", s.dropBaseURL);
  read("vey.system.castURL", s.castBaseURL);
  read("vey.system.makerURL", s.makerURL);
  return s;
}

SystemPlatform SystemPlatform::system() {
  return {std::make_shared<SysfsPowerSupply>(), std::make_shared<MprisMediaPlayers>(),
          std::make_shared<BluezBatteries>(), DesktopCalendarStore::system()};
}

SystemData::SystemData(SystemPlatform platform, SystemSettings settings, HttpClient& http,
                       std::optional<std::string> demo)
    : positionSampledAt(this, MainQueue::main().wallNow()),
      core_(std::make_shared<Core>()),
      http_(http),
      demo_(std::move(demo)) {
  // Only the Music script writes a cover file of ours.
  if (settings.artworkPath.empty() && !settings.appleScriptInterpreter.empty())
    settings.artworkPath = defaultArtworkPath();
  core_->platform = std::move(platform);
  core_->settings = std::move(settings);
  auto& s = core_->settings;
  if (!s.appleScriptInterpreter.empty())
    core_->players = std::make_unique<AppleScriptPlayers>(s.appleScriptInterpreter, s.artworkPath, core_->platform.players);
  else
    core_->players = std::make_unique<MprisPlayers>(core_->platform.players);
}

SystemData::~SystemData() = default;

void SystemData::start() {
  BRIM_ASSERT_MAIN();
  // Other parts (the party guest's scripts) run AppleScript through the same interpreter.
  if (!core_->settings.appleScriptInterpreter.empty()) setAppleScriptInterpreter(core_->settings.appleScriptInterpreter);
  schedule(20, &SystemData::pollBattery);
  schedule(2, &SystemData::pollMusic);
  schedule(60, &SystemData::pollAirpods);
  schedule(300, &SystemData::pollCalendar);
  schedule(60, &SystemData::pollServices);
  requestCalendarAccess();
}

void SystemData::schedule(double interval, void (SystemData::*poll)()) {
  (this->*poll)();
  // A poll may come up to a second late: the loop runs it with the others of whole seconds.
  timers_.push_back(
      MainQueue::main().every(Seconds(interval), weakly(weak_, [poll](SystemData& s) { (s.*poll)(); }), Seconds(1)));
}

void SystemData::pollBattery() {
  systemQueue().async([core = core_, model = weak_.get()] { batteryJob(core, model); });
}

void SystemData::pollMusic() {
  BRIM_ASSERT_MAIN();
  if (demo_) return;
  if (core_->musicBusy.exchange(true)) return;
  systemQueue().async([core = core_, model = weak_.get()] { musicJob(core, model); });
}

void SystemData::pollAirpods() {
  if (core_->apBusy.exchange(true)) return;
  systemQueue().async([core = core_, model = weak_.get()] { airpodsJob(core, model); });
}

void SystemData::pollCalendar() {
  if (core_->calBusy.exchange(true)) return;
  WallTime now = MainQueue::main().wallNow();
  WorkQueue::named(kCalendarQueue).async([core = core_, model = weak_.get(), now] { calendarJob(core, model, now); });
}

void SystemData::pollServices() {
  auto& s = core_->settings;
  probeServices(weak_.get(), {s.partyBaseURL, s.dropBaseURL, s.castBaseURL});
}

void SystemData::requestCalendarAccess() {
  // The answer may come on any thread; the poll itself starts on the main queue.
  core_->platform.calendar->requestAccess([model = weak_.get()](bool granted) {
    if (!granted) return;
    MainQueue::main().post([model] {
      if (auto s = model.get()) s->pollCalendar();
    });
  });
}

void SystemData::controlMusic(const std::string& command, std::function<void()> done) {
  BRIM_ASSERT_MAIN();
  auto c = transportCommand(command);
  if (!c) {
    if (done) MainQueue::main().post(std::move(done));
    return;
  }
  // One queue of its own: commands reach the player in the order pressed,
  // and never wait behind a slow poll.
  WorkQueue::named("vey.music.commands").async([core = core_, cmd = *c, done = std::move(done)]() mutable {
    core->players->control(cmd);
    if (done) MainQueue::main().post(std::move(done));
  });
}

std::string SystemData::followedPlayer() const { return core_->players->followedPlayer(); }

bool SystemData::hasMusic() const { return core_->players->hasMusic(); }
bool SystemData::hasSpotify() const { return core_->players->hasSpotify(); }

std::string SystemData::playersName() const {
  std::string name = core_->players->playersName();
  return name.empty() ? "Aucun lecteur" : name;
}

std::string SystemData::playersCommand() const { return core_->players->playersCommand(); }

std::string SystemData::lastArtKey() const { return core_->key(); }
const std::string& SystemData::artworkPath() const { return core_->settings.artworkPath; }

const std::optional<std::string>& SystemData::demo() {
  static const std::optional<std::string> value = []() -> std::optional<std::string> {
    const char* v = std::getenv("BRIMLET_DEMO");
    if (!v) return std::nullopt;
    return std::string(v);
  }();
  return value;
}

std::optional<std::string> SystemData::runShell(const std::string& path, const std::vector<std::string>& args,
                                                Seconds limit) {
  return ProcessRunner::run(path, args, limit);
}

void SystemData::setAppleScriptInterpreter(std::string path) {
  std::lock_guard lock(gInterpreterMutex);
  gInterpreter = std::move(path);
}

std::optional<std::string> SystemData::runAppleScript(const std::string& script, Seconds limit) {
  std::string interpreter;
  {
    std::lock_guard lock(gInterpreterMutex);
    interpreter = gInterpreter;
  }
  if (interpreter.empty()) return std::nullopt;
  return runShell(interpreter, {"-e", script}, limit);
}

std::string SystemData::buildMusicScript(bool hasMusic, bool hasSpotify, const std::string& artworkPath) {
  return AppleScriptPlayers::buildMusicScript(hasMusic, hasSpotify, artworkPath);
}

std::string SystemData::defaultArtworkPath() {
  namespace fs = std::filesystem;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime && privateFolder(runtime)) {
    std::string dir = (fs::path(runtime) / "brimlet").string();
    ::mkdir(dir.c_str(), 0700);
    if (privateFolder(dir) && scriptSafe(dir)) return (fs::path(dir) / kArtworkName).string();
  }
  // One private folder per process, made by mkdtemp (mode 0700).
  static const std::string fallback = [] {
    std::string tmpl = (fs::path(g_get_tmp_dir()) / "brimlet-XXXXXX").string();
    if (!scriptSafe(tmpl)) tmpl = "/tmp/brimlet-XXXXXX";
    char* made = ::mkdtemp(tmpl.data());
    return made ? std::string(made) : std::string();
  }();
  if (fallback.empty()) return {};
  return (fs::path(fallback) / kArtworkName).string();
}

}  // namespace brim
