/*
 * Follows the default sink of a PulseAudio server and sets its volume, through callbacks on the
 * GLib main loop. Once the context is ready, stateChanged() subscribes to events and asks for the
 * default sink's name; serverInfo() then asks for that sink, and sinkInfo() stores the answer and
 * tells the observers. Later events restart this chain at the step they concern. The getters
 * answer from the stored values without asking the server, and `has` says whether those values
 * hold.
 */
#include "platform/PulseAudioOutput.h"

#include "base/MainQueue.h"

#include <pulse/glib-mainloop.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>

namespace brim {

struct PulseAudioOutput::State {
  pa_glib_mainloop* loop = nullptr;
  pa_context* ctx = nullptr;
  std::string sink;     // the default sink's name, as the server last said
  std::string current;  // the sink whose volume we hold
  std::uint32_t index = PA_INVALID_INDEX;
  pa_cvolume cv{};
  bool mute = false;
  bool has = false;
  Signal<bool> changes;
  std::string server;
  Timer retry;
  // Lets the retry timer find out whether the state still exists; the PulseAudio callbacks get a
  // bare pointer instead, which drop() takes back.
  std::weak_ptr<State> self;

  ~State() {
    // The context uses the loop's API, so it has to go before the loop is freed.
    drop();
    if (loop) pa_glib_mainloop_free(loop);
  }

  // The callbacks are cleared first: disconnecting reports the terminated state, which would
  // otherwise reach stateChanged() and plan a new connection.
  void drop() {
    if (!ctx) return;
    pa_context_set_state_callback(ctx, nullptr, nullptr);
    pa_context_set_subscribe_callback(ctx, nullptr, nullptr);
    pa_context_disconnect(ctx);
    pa_context_unref(ctx);
    ctx = nullptr;
  }

  // Waits for the server when it is not there yet.
  void connect() {
    drop();
    ctx = pa_context_new(pa_glib_mainloop_get_api(loop), "Brimlet");
    if (!ctx) return;
    pa_context_set_state_callback(ctx, &State::stateChanged, this);
    pa_context_connect(ctx, server.empty() ? nullptr : server.c_str(),
                       pa_context_flags_t(PA_CONTEXT_NOAUTOSPAWN | PA_CONTEXT_NOFAIL), nullptr);
  }

  void askServer() { pa_operation_unref_safe(pa_context_get_server_info(ctx, &State::serverInfo, this)); }

  static void pa_operation_unref_safe(pa_operation* o) {
    if (o) pa_operation_unref(o);
  }

  static void stateChanged(pa_context* c, void* data) {
    auto* s = static_cast<State*>(data);
    switch (pa_context_get_state(c)) {
      case PA_CONTEXT_READY:
        pa_context_set_subscribe_callback(c, &State::event, s);
        pa_operation_unref_safe(pa_context_subscribe(
            c, pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER), nullptr, nullptr));
        s->askServer();
        break;
      case PA_CONTEXT_FAILED:
      case PA_CONTEXT_TERMINATED:
        if (s->has) {
          s->has = false;
          s->sink.clear();
          s->index = PA_INVALID_INDEX;
          s->changes.emit(true);
        }
        // The server went away (restarted, say): connect again a little
        // later, outside this context's own callback.
        s->retry = MainQueue::main().after(Seconds(kRetry), [weak = s->self] {
          if (auto st = weak.lock()) st->connect();
        });
        break;
      default: break;
    }
  }

  static void serverInfo(pa_context* c, const pa_server_info* info, void* data) {
    auto* s = static_cast<State*>(data);
    std::string name = info && info->default_sink_name ? info->default_sink_name : "";
    if (name.empty()) {
      if (s->has) {
        s->has = false;
        s->sink.clear();
        s->index = PA_INVALID_INDEX;
        s->changes.emit(true);
      }
      return;
    }
    // Server events also come for other changes, so an unchanged default is not asked for again.
    // After its sink was removed `has` is false, and the same name is looked up afresh.
    if (name == s->sink && s->has) return;
    s->sink = name;
    pa_operation_unref_safe(pa_context_get_sink_info_by_name(c, name.c_str(), &State::sinkInfo, s));
  }

  static void sinkInfo(pa_context*, const pa_sink_info* info, int eol, void* data) {
    auto* s = static_cast<State*>(data);
    // The list ends with a call that carries no sink. The name check drops a late answer about a
    // sink that stopped being the default meanwhile.
    if (eol || !info || s->sink != info->name) return;
    // Observers get true for another device and false for a new volume or mute on the same one; an
    // answer that changes nothing tells them nothing.
    bool other = !s->has || s->index != info->index;
    bool moved = !other && (!pa_cvolume_equal(&s->cv, &info->volume) || s->mute != bool(info->mute));
    s->index = info->index;
    s->current = info->name;
    s->cv = info->volume;
    s->mute = info->mute;
    s->has = true;
    if (other || moved) s->changes.emit(other);
  }

  static void event(pa_context* c, pa_subscription_event_type_t t, std::uint32_t idx, void* data) {
    auto* s = static_cast<State*>(data);
    auto facility = t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    auto type = t & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
      s->askServer();
    } else if (facility == PA_SUBSCRIPTION_EVENT_SINK && idx == s->index) {
      if (type == PA_SUBSCRIPTION_EVENT_REMOVE) {
        s->has = false;
        s->askServer();
      } else {
        pa_operation_unref_safe(pa_context_get_sink_info_by_index(c, idx, &State::sinkInfo, s));
      }
    } else if (facility == PA_SUBSCRIPTION_EVENT_SINK && type == PA_SUBSCRIPTION_EVENT_NEW && !s->has) {
      s->askServer();
    }
  }
};

PulseAudioOutput::PulseAudioOutput(std::string server) : state_(std::make_shared<State>()) {
  state_->self = state_;
  state_->server = std::move(server);
  state_->loop = pa_glib_mainloop_new(nullptr);
  state_->connect();
}

PulseAudioOutput::~PulseAudioOutput() = default;

std::optional<float> PulseAudioOutput::volume() const {
  if (!state_->has) return std::nullopt;
  // The loudest channel stands for the sink: 65536 at PA_VOLUME_NORM gives 1.0, and a boosted sink
  // gives more.
  return float(pa_cvolume_max(&state_->cv)) / float(PA_VOLUME_NORM);
}

bool PulseAudioOutput::muted() const { return state_->has && state_->mute; }

std::string PulseAudioOutput::sinkName() const { return state_->has ? state_->current : std::string(); }

void PulseAudioOutput::setVolume(float v) {
  auto& s = *state_;
  if (!s.has || !s.ctx || !std::isfinite(v)) return;
  // Past 100 % is the server's boost, which we may step down from.
  const double top = double(PA_VOLUME_MAX) / double(PA_VOLUME_NORM);
  // 0.5 becomes 32768. Negative values become 0, and the upper clamp keeps the rounded number
  // within what PulseAudio accepts.
  pa_volume_t target = pa_volume_t(std::llround(std::clamp(double(v), 0.0, top) * double(PA_VOLUME_NORM)));
  if (s.mute)
    State::pa_operation_unref_safe(pa_context_set_sink_mute_by_index(s.ctx, s.index, 0, nullptr, nullptr));
  // Works on a copy: with channels at 100 % and 50 %, a target of 50 % gives 50 % and 25 %. The
  // stored volume changes when the server's event brings the new one back.
  pa_cvolume cv = s.cv;
  // Keeps the balance between channels; from silence every channel gets the level.
  if (pa_cvolume_max(&cv) == PA_VOLUME_MUTED)
    pa_cvolume_set(&cv, cv.channels ? cv.channels : 2, target);
  else
    pa_cvolume_scale(&cv, target);
  State::pa_operation_unref_safe(pa_context_set_sink_volume_by_index(s.ctx, s.index, &cv, nullptr, nullptr));
}

Subscription PulseAudioOutput::observe(std::function<void(bool)> handler) {
  return state_->changes.connect(std::move(handler));
}

}  // namespace brim
