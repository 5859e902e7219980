/*
 * Keeps a listening party in step with the local music player through a web page that holds the
 * room. As host, music changes are debounced into a JSON state for the page, and the page's
 * actions become player commands. As guest, each remote state goes to follow(), which starts a new
 * track on the sync queue or corrects the one playing. Bridge state changes on the main queue;
 * slow work runs elsewhere and posts back weakly. Late results are dropped by comparing remoteKey_
 * or by the stop tokens of room_ and start_, so these must change whenever the track or room does.
 */
#include "party/PartyBridge.h"

#include "party/AppleScriptPartyPlayer.h"
#include "party/MprisPartyPlayer.h"
#include "base/Format.h"
#include "base/Numbers.h"
#include "base/Http.h"
#include "base/Utf8.h"
#include "base/WorkQueue.h"
#include "platform/Workspace.h"
#include "system/QueryEncoding.h"
#include "system/SystemData.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <random>

#include <nlohmann/json.hpp>

namespace brim {

namespace {

// A room is open, or being entered: the page keeps it.
bool inRoom(PartyBridge::Phase p, const std::string& code) {
  using P = PartyBridge::Phase;
  // A page error changes only the phase, so a room whose code is still set counts as open even
  // then.
  return !code.empty() || p == P::hosting || p == P::joining || p == P::connected;
}

// A number of seconds rounded half away from zero, saturated far past any track.
long long wholeSeconds(double x) {
  constexpr double kLimit = 1e12;
  // The clamp keeps the value inside what llround can return: 2.5 gives 3, -2.5 gives -3, and
  // 1e300 gives 1e12.
  return std::llround(std::clamp(finiteOr(x, 0), -kLimit, kLimit));
}

bool isWebLink(const std::string& url) {
  auto o = WebOrigin::of(url);
  return o && (o->scheme == "http" || o->scheme == "https");
}

// A missing key and a value of another type both give nullopt; a number written as text is not
// converted.
std::optional<double> jsonNumber(const nlohmann::json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

}  // namespace

// MARK: the page and its messages

double PartyBridge::RemoteMusic::livePosition(WallTime now) const {
  // A position of 30 sampled 5 seconds ago gives 35 while playing and 30 while paused. With a
  // duration of 32 the playing result stops at 32; a duration of 0 means unknown and sets no cap.
  double p = finiteOr(position, 0);
  if (playing) p += Seconds(now - sampledAt).count();
  if (duration > 0) p = std::min(p, duration);
  return p;
}

PartyBridge::PartyBridge(std::weak_ptr<SystemData> data, WebViewFactory& webViews, PartySettings settings,
                         Workspace& workspace, HttpClient& http, std::shared_ptr<PartyPlayer> player)
    : WebPageBridge(webViews, Page{.url = pageURL(settings.serviceURL, kPagePath), .channel = kChannel,
                                   .config = WebViewConfig{}, .restsAfter = kRestAfter}),
      data_(std::move(data)), settings_(std::move(settings)), workspace_(workspace), http_(http), player_(std::move(player)),
      syncQ_(WorkQueue::named("vey.party.sync")) {
  if (auto d = data_.lock()) {
    // Both subscriptions share this callback, so a change of music or of artwork restarts the same
    // debounce.
    auto changed = weakly(weak_, [](PartyBridge& b) { b.scheduleBroadcast(); });
    cancellables_.push_back(d->music.sink([changed](const auto&) mutable { changed(); }));
    cancellables_.push_back(d->artwork.sink([changed](const auto&) mutable { changed(); }));
  }
  // The subscriptions are ours and end with us.
  cancellables_.push_back(phase.observe([this](const Phase& p) { considerRest(inRoom(p, *code)); }));
  // inRoom() depends on the code as well as the phase, so a change of either has to be weighed
  // again.
  cancellables_.push_back(code.observe([this](const std::string& c) { considerRest(inRoom(*phase, c)); }));
}

bool PartyBridge::inUse() const { return inRoom(*phase, *code); }

void PartyBridge::start() {
  // Repeated calls leave a page alone once its load has begun; enter() relies on this to wake a
  // page that has rested.
  if (!loadStarted()) load();
}

std::shared_ptr<PartyPlayer> PartyBridge::playerFor(std::weak_ptr<SystemData> data, const SystemSettings& settings,
                                                    std::shared_ptr<MediaPlayers> players,
                                                    std::optional<std::string> musicFolder) {
  // A configured interpreter decides the choice by itself: the bus players and the music folder
  // are then unused.
  if (!settings.appleScriptInterpreter.empty())
    return std::make_shared<AppleScriptPartyPlayer>([data] {
      // Locked afresh at each question, so the player does not keep the model alive; a model that
      // is gone counts as having no music.
      auto d = data.lock();
      return d && d->hasMusic();
    });
  std::string folder = musicFolder && !musicFolder->empty() ? *musicFolder : MprisPartyPlayer::defaultMusicFolder();
  // The followed player is asked for at each start and correction, not fixed here. An empty name
  // means none is followed, and correct() then falls back to the player that took the last track.
  return std::make_shared<MprisPartyPlayer>(std::move(players), std::move(folder), [data] {
    auto d = data.lock();
    return d ? d->followedPlayer() : std::string();
  });
}

std::string PartyBridge::gen() {
  // One engine serves every call without a lock, so calls must not overlap. The range starts at
  // 100000 so that a code has six digits with no leading zero.
  static std::mt19937 engine{std::random_device{}()};
  return std::to_string(std::uniform_int_distribution<int>(100000, 999999)(engine));
}

void PartyBridge::host() { enter(gen(), "host", Phase::hosting); }

void PartyBridge::join(const std::string& roomCode) { enter(roomCode, "guest", Phase::joining); }

void PartyBridge::enter(const std::string& roomCode, const char* asMode, Phase asPhase) {
  start();
  std::string m = asMode;
  later([this, roomCode, m, asPhase] {
    // A new room starts from nothing, as after leave().
    clearRoom();
    code = roomCode;
    mode = m;
    phase = asPhase;
  });
  // start() may only just have begun loading the page, so the script goes through run() instead of
  // straight to webView().
  run([this, script = "veyParty.join(" + js(roomCode) + ")"] { webView().evaluate(script); });
}

void PartyBridge::leave() {
  // A page that rested is in no room.
  if (loadStarted()) webView().evaluate("veyParty.leave()");
  // The next room needs the state even when nothing has changed since, and broadcastState() skips
  // a text equal to this one.
  lastSent_.clear();
  hostBeat_.cancel();
  // At once, not on the later turn: a start under way must not press Play.
  cancelStart();
  // Stops a library scan under way and keeps scanLibrary() and launchStart() from beginning
  // anything until clearRoom() installs a new source.
  room_.request_stop();
  later([this] {
    clearRoom();
    code = "";
    members = 0;
    mode = "";
    phase = Phase::idle;
  });
}

void PartyBridge::clearRoom() {
  remoteMusic = std::nullopt;
  remoteArtwork = nullptr;
  storeURL = std::nullopt;
  playback = LocalPlayback::idle;
  // With no key the next remote state counts as a new track, and lookups still on their way no
  // longer match.
  remoteKey_.reset();
  hostBeat_.cancel();
  cancelStart();
  room_.request_stop();
  // Work holding the old token stays stopped for good, while the new room gets a token of its own.
  room_ = std::stop_source();
  // Freeing a large library is work too: done on the queue that read it.
  if (library_) WorkQueue::named("vey.party.library").async([dropped = std::move(library_)] {});
  library_.reset();
  // A scan that was given up returns without clearing this flag; left set, it would block the next
  // room's scan.
  scanning_ = false;
  if (player_) player_->newRoom();
}

void PartyBridge::cancelStart() {
  // Stopped before it is replaced: a start already queued or running holds the old token and sees
  // the stop, and the next start gets a fresh one.
  start_.request_stop();
  start_ = std::stop_source();
  playerWait_.cancel();
}

void PartyBridge::action(const std::string& state) {
  webView().evaluate("veyParty.action && veyParty.action(" + js(state) + ")");
}

void PartyBridge::pageReady() {
  if (*phase == Phase::loading) {
    phase = Phase::idle;
    return;
  }
  // The page came back by itself (a reload) while we are in a room: enter it again.
  if (!readyRanPending() && !code->empty())
    webView().evaluate("veyParty.join(" + js(*code) + ")");
}

void PartyBridge::handle(const std::string& type, const nlohmann::json& body) {
  if (type == "joined") {
    phase = Phase::connected;
    // The room gets the host's current state at once, without waiting for a music change. For a
    // guest this call sends nothing.
    broadcastState();
  } else if (type == "members") {
    auto it = body.find("count");
    if (it == body.end()) return;
    // Unsigned values are compared at full width before narrowing: 5000000000 becomes INT_MAX, and
    // the signed branch turns -1 into 0. A count that is not an integer leaves members as it was.
    if (it->is_number_unsigned()) {
      members = static_cast<int>(std::min<std::uint64_t>(it->get<std::uint64_t>(), INT_MAX));
    } else if (it->is_number_integer()) {
      members = static_cast<int>(std::clamp<std::int64_t>(it->get<std::int64_t>(), 0, INT_MAX));
    }
  } else if (type == "action") {
    // Only the host's player obeys the room; a guest follows through remote-state instead.
    if (*mode != "host") return;
    auto s = jsonString(body, "state");
    if (!s) return;
    if (*s == "playing") hostAction("play");
    else if (*s == "paused") hostAction("pause");
    else if (*s == "skip") hostAction("next track");
  } else if (type == "error") {
    phase = Phase::error;
  } else if (type == "remote-state") {
    if (*mode == "guest") remoteState(body);
  }
}

void PartyBridge::hostAction(const std::string& command) {
  // One command runs at a time. If "pause" and then "next track" arrive while "play" runs, only
  // "next track" follows it.
  if (hostCommandRunning_) {
    hostCommandWaiting_ = command;  // the latest request wins
    return;
  }
  auto d = data_.lock();
  if (!d) return;
  hostCommandRunning_ = true;
  d->controlMusic(command, weakly(weak_, [](PartyBridge& b) {
                    b.hostCommandRunning_ = false;
                    // The slot is emptied before the call, so a request arriving during the next
                    // command can be stored again.
                    if (auto next = std::exchange(b.hostCommandWaiting_, std::nullopt)) b.hostAction(*next);
                  }));
}

void PartyBridge::remoteState(const nlohmann::json& body) {
  auto it = body.find("payload");
  if (it == body.end() || !it->is_object()) return;
  const auto& p = *it;
  auto track = jsonString(p, "track");
  auto artist = jsonString(p, "artist");
  auto state = jsonString(p, "state");
  // Without all three texts the state is ignored and the previous one stays; position and duration
  // are optional and fall back to 0.
  if (!track || !artist || !state) return;
  RemoteMusic m;
  m.title = cleanRemoteText(*track);
  m.artist = cleanRemoteText(*artist);
  m.playing = *state == "playing";
  m.position = finiteOr(jsonNumber(p, "position").value_or(0), 0);
  m.duration = finiteOr(jsonNumber(p, "duration").value_or(0), 0);
  // Stamped with this machine's clock on arrival, so livePosition() does not depend on the host's
  // clock agreeing with ours.
  m.sampledAt = MainQueue::main().wallNow();
  // Must be set before follow(), since a start launched from there reads its title and position
  // from remoteMusic.
  remoteMusic = m;
  follow(m);
}

// The limit counts characters kept, not bytes, and dropped control characters do not use it up:
// "a\nb" becomes "ab". Broken UTF-8 becomes U+FFFD, so the result can always be encoded again.
// decodeUtf8() advances i, which is why the loop has no step.
std::string PartyBridge::cleanRemoteText(std::string_view s) {
  std::string out;
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size() && count < kMaxRemoteText;) {
    char32_t c = decodeUtf8(s, i);
    if (c == kUtf8Invalid) c = 0xFFFD;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) continue;
    appendUtf8(out, c);
    ++count;
  }
  return out;
}

// MARK: the host's state

void PartyBridge::scheduleBroadcast() {
  // Assigning the new timer replaces the one pending, so a burst of changes ends in a single
  // broadcast.
  debounce_ = MainQueue::main().after(kDebounce, weakly(weak_, [](PartyBridge& b) { b.broadcastState(); }));
}

void PartyBridge::broadcastState() {
  auto d = data_.lock();
  if (!ready() || *mode != "host" || !(*phase == Phase::hosting || *phase == Phase::connected) || !d || !*d->music) {
    hostBeat_.cancel();
    return;
  }
  const MusicInfo& m = **d->music;
  // Done before the comparison with lastSent_, which may return early and would leave the beat
  // running for a paused track.
  if (!m.playing) hostBeat_.cancel();
  double position = finiteOr(m.position, 0);
  // The model holds the position as last sampled, so the time played since is added.
  if (m.playing) position += Seconds(MainQueue::main().wallNow() - *d->positionSampledAt).count();
  if (std::isfinite(m.duration) && m.duration > 0) position = std::min(position, m.duration);
  nlohmann::json state = {{"state", m.playing ? "playing" : "paused"},
                          {"track", m.title},
                          {"artist", m.artist},
                          {"position", wholeSeconds(position)}};
  // An unknown duration is left out; the guest reads that as 0 and sets no cap on the position.
  if (std::isfinite(m.duration) && m.duration > 0) state["duration"] = wholeSeconds(m.duration);
  std::string text;
  try {
    text = state.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::exception&) {
    return;  // a title that is not UTF-8
  }
  // Positions are whole seconds, so two looks at 41.6 and 42.3 give the same text and only the
  // first is sent.
  if (text == lastSent_) return;
  lastSent_ = text;
  webView().evaluate("veyParty.setState(" + text + ")");
  // The timer fires once and is set again by each state sent while playing, which keeps guests
  // informed when nothing else changes.
  if (m.playing) hostBeat_ = MainQueue::main().after(kHostBeat, weakly(weak_, [](PartyBridge& b) { b.broadcastState(); }));
}

// MARK: the guest follower

std::string PartyBridge::num(double x) { return posixFixed(std::max(0.0, finiteOr(x, 0)), 1); }

void PartyBridge::follow(const RemoteMusic& m) {
  TrackKey key{m.title, m.artist};
  if (key != remoteKey_) {
    remoteKey_ = key;
    remoteArtwork = nullptr;
    storeURL = std::nullopt;
    // Must come before playLocally(): launchStart() takes its token from start_, and one taken
    // earlier would be stopped here.
    cancelStart();
    fetchRemoteInfo(m, key);
    playLocally();
    return;
  }
  // While a start or correction is pending the local position is about to change, so measuring it
  // now could cause a second, needless jump.
  if (*playback != LocalPlayback::synced || syncBusy_ > 0) return;
  auto d = data_.lock();
  if (!d || !*d->music) return;
  const MusicInfo& local = **d->music;
  // Another title means the local player is on something else, which is left alone.
  if (local.title != m.title) return;
  const WallTime now = MainQueue::main().wallNow();
  double localPos = finiteOr(local.position, 0);
  if (local.playing) localPos += Seconds(now - *d->positionSampledAt).count();
  const double target = m.livePosition(now) + 0.4;
  PartyPlayer::Correction c;
  if (m.playing != local.playing) c.play = m.playing;
  // Small drift is tolerated because each seek is audible. A host at 60, sampled 2 seconds ago and
  // playing, gives a target of 62.4: a local 57 is 5.4 off and jumps, a local 59 is 3.4 off and
  // stays.
  if (std::abs(localPos - target) > 4) c.position = target;
  if (c.empty()) return;
  auto player = player_;
  // The job holds the player itself, so it can finish after the bridge is gone. Unforced, it is
  // dropped if the queue is busy, and the next remote state can ask again.
  runSync([player, c] {
            player->correct(c);
            return PartyPlayer::Outcome::synced;
          },
          false, nullptr);
}

void PartyBridge::playLocally() {
  if (!player_ || !player_->installed()) {
    playback = LocalPlayback::unavailable;
    return;
  }
  // The start follows the library, once read.
  if (player_->libraryFolder() && !library_) return scanLibrary();
  // Forced, because the previous track's start may still be running; its token is already stopped,
  // so the new one has to queue behind it.
  launchStart(true);
}

void PartyBridge::scanLibrary() {
  // A track change during a scan starts no second one: when the scan ends, launchStart() takes
  // whichever track is current by then.
  if (scanning_ || room_.stop_requested()) return;
  scanning_ = true;
  WorkQueue::named("vey.party.library")
      .async([folder = *player_->libraryFolder(), stop = room_.get_token(), w = weak_.get()] {
        // Shared as const, so starts on the sync queue can read it while the main queue holds it
        // too.
        auto library = std::make_shared<const PartyLibrary>(PartyLibrary::scan(folder, PartyLibrary::kMaxFiles, stop));
        MainQueue::main().post(weakly(w, [library, stop](PartyBridge& b) {
          if (stop.stop_requested()) return;  // read for a room since left
          b.scanning_ = false;
          b.library_ = library;
          b.launchStart(true);
        }));
      });
}

void PartyBridge::launchStart(bool force) {
  if (!remoteKey_ || !*remoteMusic || room_.stop_requested()) return;
  const RemoteMusic& m = **remoteMusic;
  // The order is a snapshot, since the job must not touch the bridge from the sync queue. Its
  // position is worked out here, and cancelStart() can still reach it through the token.
  PartyPlayer::Start order{m.title, m.artist, m.livePosition() + 1, m.playing, library_, start_.get_token()};
  auto player = player_;
  runSync([player, order] { return player->start(order); }, force,
          weakly(weak_, [stop = order.cancel](PartyBridge& b, PartyPlayer::Outcome o) {
            // Given up: another track, room or none followed since.
            if (o == PartyPlayer::Outcome::cancelled || stop.stop_requested()) return;
            b.playback = o == PartyPlayer::Outcome::synced    ? LocalPlayback::synced
                         : o == PartyPlayer::Outcome::missing ? LocalPlayback::missing
                                                              : LocalPlayback::unavailable;
            // Only an unavailable player is waited for. Synced or missing ends the wait, so a
            // track that was not found is not tried again on a timer.
            if (o != PartyPlayer::Outcome::unavailable) {
              b.playerWait_.cancel();
            } else if (!b.playerWait_.active()) {
              // No player on the bus: one that comes gets the track where the host is then.
              b.playerWait_ = MainQueue::main().every(kPlayerWait, weakly(b.weak_, [](PartyBridge& b2) {
                                                        // A start still running is not joined by another;
                                                        // the next tick tries again.
                                                        if (b2.syncBusy_ == 0) b2.launchStart(false);
                                                      }));
            }
          }));
}

void PartyBridge::runSync(std::function<PartyPlayer::Outcome()> job, bool force,
                          std::function<void(PartyPlayer::Outcome)> done) {
  // Counted on the main queue alone: raised here and lowered in the posted reply, so no lock is
  // needed. Forced jobs can bring it above 1.
  if (syncBusy_ > 0 && !force) return;
  ++syncBusy_;
  syncQ_.async([job = std::move(job), done = std::move(done), w = weak_.get()]() mutable {
    auto outcome = job();
    MainQueue::main().post([outcome, done = std::move(done), w] {
      // Lowered before done runs, so done may launch an unforced job. done is called even when the
      // bridge is gone and has to guard its own access to it.
      if (auto b = w.get()) --b->syncBusy_;
      if (done) done(outcome);
    });
  });
}

// MARK: the store lookup

std::optional<std::string> PartyBridge::searchURL(const std::string& base, const std::string& title,
                                                  const std::string& artist) {
  if (!isWebLink(base)) return std::nullopt;
  std::string url = base;
  while (!url.empty() && url.back() == '/') url.pop_back();
  // Title and artist are encoded as one term, so an "&" or "#" in a title cannot end the parameter
  // early.
  return url + "/search?term=" + encodeQueryStrict(title + " " + artist) + "&entity=song&limit=1&country=fr";
}

void PartyBridge::fetchRemoteInfo(const RemoteMusic& m, const TrackKey& key) {
  auto url = searchURL(settings_.iTunesSearchBaseURL, m.title, m.artist);
  if (!url) return;
  HttpRequest request;
  request.url = *url;
  request.maxBodyBytes = kMaxLookupBytes;
  request.timeout = Seconds{30};
  http_.send(std::move(request), weakly(weak_, [key](PartyBridge& b, HttpResponse r) {
    // The track may have changed while the request was out, and its answer must not overwrite the
    // new track's link.
    if (b.remoteKey_ != key || r.error != HttpError::none) return;
    // Parsing without exceptions turns bad JSON into a discarded value, which the object check
    // below rejects.
    auto body = nlohmann::json::parse(r.body, nullptr, false);
    if (!body.is_object()) return;
    auto results = body.find("results");
    if (results == body.end() || !results->is_array() || results->empty() || !(*results)[0].is_object()) return;
    const auto& first = (*results)[0];
    std::optional<std::string> link = jsonString(first, "trackViewUrl");
    // The link is later handed to the system to open, so any scheme but http and https is dropped.
    if (link && !isWebLink(*link)) link.reset();
    b.storeOpener_ = {};
    if (link && b.workspace_.handlesScheme("music"))
      b.storeOpener_ = {b.workspace_.schemeHandlerName("music").value_or(""), true};
    else if (link)
      b.storeOpener_ = {b.workspace_.schemeHandlerName(link->substr(0, link->find(':'))).value_or(""), false};
    // Set after storeOpener_, so whoever reacts to the new link finds the opener that belongs to
    // it.
    b.storeURL = link;
    auto art = jsonString(first, "artworkUrl100");
    if (!art || !isWebLink(*art)) return;
    std::string big = *art;
    // Both sizes are nine characters long, so stepping by 9 lands just past the replacement. A
    // link without this size is used unchanged.
    for (std::size_t at = 0; (at = big.find("100x100bb", at)) != std::string::npos; at += 9) big.replace(at, 9, "400x400bb");
    HttpRequest image;
    image.url = big;
    image.maxBodyBytes = kMaxArtworkBytes;
    image.timeout = Seconds{30};
    b.http_.send(std::move(image), weakly(b.weak_, [key](PartyBridge& b2, HttpResponse ir) {
      if (b2.remoteKey_ != key || !ir.ok()) return;
      // Decoding an image is slow enough to keep off the main thread.
      WorkQueue::global().async([bytes = std::move(ir.body), key, w = b2.weak_.get()] {
        auto decoded = ArtworkImage::fromBytes(bytes);
        if (!decoded) return;
        MainQueue::main().post(weakly(w, [decoded, key](PartyBridge& b3) {
          // Compared once more because the track can change during decoding too.
          if (b3.remoteKey_ == key) b3.remoteArtwork = decoded;
        }));
      });
    }));
  }));
}

void PartyBridge::openInMusic() {
  if (!*storeURL) return;
  const std::string& link = **storeURL;
  auto colon = link.find(':');
  if (colon != std::string::npos && workspace_.handlesScheme("music")) {
    // Only the scheme changes: "https" before the colon becomes "music" and the rest of the link
    // is kept.
    workspace_.openURL("music" + link.substr(colon));
    return;
  }
  workspace_.openURL(link);
}

}  // namespace brim
