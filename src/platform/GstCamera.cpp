/*
 * Runs a camera or a test pattern through a GStreamer pipeline and hands each usable frame to a
 * callback. The setting is parsed into a source, a session is made around it, and configure must
 * build the pipeline before start can bring pictures. Frames arrive in onSample on a streaming
 * thread, while onMessage runs on whichever thread posts and gives new streaming tasks the
 * session's own pool. Setting the pipeline to NULL ends those threads, which is what lets the
 * callbacks use the session through a plain pointer.
 */
#include "platform/GstCamera.h"

#include "base/GlibHandles.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>

// The capture's own task pool: one thread per streaming task, ended and
// joined when the task is. GStreamer's default pool hands finished threads
// back to GLib's shared pool, where they idle on for 15 s still named after
// the capture's pad; with this pool, a stopped capture leaves no thread.
extern "C" {
// The parent has to be the first member, since GObject casts between the two types by address.
struct BrimCaptureTaskPool {
  GstTaskPool parent;
};
struct BrimCaptureTaskPoolClass {
  GstTaskPoolClass parent_class;
};
}
// Relies on the names of the two init functions below, and makes the get_type function that
// configure calls.
G_DEFINE_TYPE(BrimCaptureTaskPool, brim_capture_task_pool, GST_TYPE_TASK_POOL)

namespace {

// A GThread takes a single pointer, so the function and its argument travel together.
struct PooledTask {
  GstTaskPoolFunction func;
  void* data;
};

// Frees the job before running it, as the task may last as long as the capture.
gpointer runPooledTask(gpointer job) {
  PooledTask task = *static_cast<PooledTask*>(job);
  delete static_cast<PooledTask*>(job);
  task.func(task.data);
  return nullptr;
}

// Each push starts a thread of its own, so there is no shared pool to set up or take down.
void poolPrepare(GstTaskPool*, GError**) {}
void poolCleanup(GstTaskPool*) {}
// The returned thread is the id that poolJoin or poolDispose gets back, and it carries one
// reference. If no thread starts, runPooledTask will not run, so the job is freed here and error
// holds the reason.
gpointer poolPush(GstTaskPool*, GstTaskPoolFunction func, gpointer data, GError** error) {
  auto* job = new PooledTask{func, data};
  GThread* thread = g_thread_try_new("capture", &runPooledTask, job, error);
  if (!thread) delete job;
  return thread;
}
// Waits for the thread and gives up its reference; the id is null after a failed push.
void poolJoin(GstTaskPool*, gpointer id) {
  if (id) g_thread_join(static_cast<GThread*>(id));
}
// Gives up the reference without waiting for the thread to end.
void poolDispose(GstTaskPool*, gpointer id) {
  if (id) g_thread_unref(static_cast<GThread*>(id));
}

}  // namespace

// push, join and dispose_handle belong together: the parent's versions know nothing of the GThread
// that poolPush returns.
static void brim_capture_task_pool_class_init(BrimCaptureTaskPoolClass* klass) {
  GstTaskPoolClass* pool = GST_TASK_POOL_CLASS(klass);
  pool->prepare = poolPrepare;
  pool->cleanup = poolCleanup;
  pool->push = poolPush;
  pool->join = poolJoin;
  pool->dispose_handle = poolDispose;
}

static void brim_capture_task_pool_init(BrimCaptureTaskPool*) {}

namespace brim {

namespace {

void say(const std::string& line) { std::fprintf(stderr, "brimlet: camera: %s\n", line.c_str()); }

// The elements' names: the capture thread is named after its pad ("camsrc:src").
constexpr const char* kSourceName = "camsrc";
// At most 640 × 480, at most 30 per second, square pixels so the picture
// keeps its proportions when scaled down.
constexpr const char* kCaps =
    "video/x-raw,format=BGRx,width=[1,640],height=[1,480],framerate=[0/1,30/1],pixel-aspect-ratio=1/1";

// Later calls, from any thread, get the stored result, so a failed start of GStreamer is reported
// once and not tried again.
bool initGst() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    GError* error = nullptr;
    ok = gst_init_check(nullptr, nullptr, &error);
    GErrorPtr failed(error);
    if (!ok) say(std::string("GStreamer cannot start: ") + (failed ? failed->message : "?"));
  });
  return ok;
}

// Opens for reading and writing, so a device the user may not open counts as no camera.
bool isCaptureDevice(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  v4l2_capability cap{};
  const bool ok = ::ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0;
  ::close(fd);
  // capabilities describes the whole device, device_caps this node alone. A webcam's metadata node
  // would pass for a camera by the first.
  const std::uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
  return ok && (caps & V4L2_CAP_VIDEO_CAPTURE);
}

// Takes the lowest number that is a capture device. Gaps are allowed: with video0 missing and
// video1 a metadata node, video2 can still be chosen.
std::optional<std::string> firstCaptureDevice(const std::string& devices = "/dev") {
  for (int n = 0; n < 64; ++n) {
    std::string path = devices + "/video" + std::to_string(n);
    if (::access(path.c_str(), F_OK) == 0 && isCaptureDevice(path)) return path;
  }
  return std::nullopt;
}

// An empty string is refused, so "/dev/video" without a number does not name a device.
bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Owns the pipeline and the pool. pipeline_ stays null unless configure succeeds, and start and
// stop then change only running_. sink_ is called on a streaming thread, so it must not count on
// the main thread.
class GstSession final : public CaptureSession {
 public:
  GstSession(std::optional<GstCamera::Source> source, Camera::FrameSink sink)
      : source_(std::move(source)), sink_(std::move(sink)) {}
  // The order matters: NULL first, so that no streaming thread still uses this session or its
  // pool, then the handler, the pipeline and last the pool.
  ~GstSession() override {
    if (pipeline_) {
      gst_element_set_state(pipeline_, GST_STATE_NULL);
      if (GstBus* bus = gst_element_get_bus(pipeline_)) {
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
      }
      gst_object_unref(pipeline_);
    }
    if (pool_) gst_object_unref(pool_);
  }

  // Builds the pipeline without starting it. Call it once per session, as pipeline_ and pool_ are
  // assigned without releasing an earlier value.
  bool configure() override {
    if (!source_) {
      say("\"vey.camera.source\" is none of auto, /dev/videoN, test:PATTERN; no picture");
      return false;
    }
    if (!initGst()) return false;
    GstElement* src = makeSource();
    if (!src) return false;
    GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
    GstElement* scale = gst_element_factory_make("videoscale", nullptr);
    GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    if (!convert || !scale || !filter || !sink) {
      say("a GStreamer element is missing (gstreamer1.0-plugins-base)");
      // New elements have only a floating reference and no bin owns them yet. Sinking it first
      // makes the unref release the element.
      for (GstElement* e : {src, convert, scale, filter, sink})
        if (e) gst_object_unref(gst_object_ref_sink(e));
      return false;
    }
    GstCaps* caps = gst_caps_from_string(kCaps);
    g_object_set(filter, "caps", caps, nullptr);
    gst_caps_unref(caps);
    // With sync off a picture is passed on when it arrives, not held until its clock time. The
    // callbacks below replace the signals.
    g_object_set(sink, "max-buffers", 1u, "drop", TRUE, "sync", FALSE, "emit-signals", FALSE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &GstSession::onSample;
    // The sink lives inside the pipeline, which this session owns and stops
    // (joining the capture thread) before it goes: `this` outlives the calls.
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);

    pipeline_ = gst_pipeline_new("camera");
    // The pipeline takes over the floating references here, so from now on releasing it releases
    // the five elements too.
    gst_bin_add_many(GST_BIN(pipeline_), src, convert, scale, filter, sink, nullptr);
    if (!gst_element_link_many(src, convert, scale, filter, sink, nullptr)) {
      say("the capture cannot be built");
      gst_object_unref(pipeline_);
      pipeline_ = nullptr;
      return false;
    }
    pool_ = GST_TASK_POOL(g_object_new(brim_capture_task_pool_get_type(), nullptr));
    // Turns the floating reference into the session's own, so a task that takes and drops the pool
    // cannot end it.
    gst_object_ref_sink(pool_);
    // The handler must be in place before start, because streaming tasks ask for their threads
    // while the pipeline is going up.
    GstBus* bus = gst_element_get_bus(pipeline_);
    // Runs on the thread that posts the message; `this` outlives the pipeline.
    gst_bus_set_sync_handler(bus, &GstSession::onMessage, this, nullptr);
    gst_object_unref(bus);
    return true;
  }

  // isRunning tells what was asked for, not whether pictures come: it is true without a pipeline
  // and after a failed start as well.
  void start() override {
    running_ = true;
    if (!pipeline_) return;  // no input: nothing to show
    // Other results count as started; an error that comes later reaches onMessage.
    if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
      complain("the camera cannot start (absent or busy)");
      // A failed change can leave elements halfway up. NULL lets go of what they opened, so a
      // later start begins afresh.
      gst_element_set_state(pipeline_, GST_STATE_NULL);
    }
  }

  // Keeps the pipeline, so start can run it again. Not to be called from the frame callback: the
  // capture thread would wait for itself.
  void stop() override {
    running_ = false;
    // Back to NULL joins the capture thread.
    if (pipeline_) gst_element_set_state(pipeline_, GST_STATE_NULL);
  }

  bool isRunning() const override { return running_; }

 private:
  // Needs a source, which configure has checked. The element returned is still floating: configure
  // adds it to the pipeline or releases it.
  GstElement* makeSource() {
    if (auto* test = std::get_if<GstCamera::TestPattern>(&*source_)) {
      GstElement* src = gst_element_factory_make("videotestsrc", kSourceName);
      if (!src) {
        say("videotestsrc is missing (gstreamer1.0-plugins-base)");
        return nullptr;
      }
      // Only a pattern the element itself names.
      GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(src), "pattern");
      GEnumValue* value = nullptr;
      if (spec && G_IS_PARAM_SPEC_ENUM(spec))
        value = g_enum_get_value_by_nick(G_PARAM_SPEC_ENUM(spec)->enum_class, test->name.c_str());
      // "smpte" finds its value; a well-formed name that the element does not know ends here.
      if (!value) {
        say("no such test pattern; no picture");
        gst_object_unref(gst_object_ref_sink(src));
        return nullptr;
      }
      // Live: pictures come at their frame rate, not as fast as they can be made.
      g_object_set(src, "pattern", value->value, "is-live", TRUE, nullptr);
      return src;
    }
    std::string device;
    // A named device is not probed here; an absent or busy one shows when the pipeline starts.
    if (auto* d = std::get_if<GstCamera::Device>(&*source_)) {
      device = d->path;
    } else if (auto first = firstCaptureDevice()) {
      device = *first;
    } else {
      say("no camera found");
      return nullptr;
    }
    GstElement* src = gst_element_factory_make("v4l2src", kSourceName);
    if (!src) {
      say("v4l2src is missing (gstreamer1.0-plugins-good)");
      return nullptr;
    }
    g_object_set(src, "device", device.c_str(), nullptr);
    return src;
  }

  // exchange returns the earlier value, so when start and onMessage both fail, even on two threads
  // at once, one line is printed. The flag is not reset, so later failures of this session stay
  // quiet.
  void complain(const std::string& line) {
    if (!complained_.exchange(true)) say(line);
  }

  // Returns OK even for a frame it cannot use, so one bad picture does not end the stream.
  static GstFlowReturn onSample(GstAppSink* appsink, gpointer data) {
    auto* self = static_cast<GstSession*>(data);
    GstSample* sample = gst_app_sink_pull_sample(appsink);
    if (!sample) return GST_FLOW_OK;
    GstVideoInfo info;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (buffer && gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) &&
        gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      const int w = GST_VIDEO_INFO_WIDTH(&info), h = GST_VIDEO_INFO_HEIGHT(&info);
      const int stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
      const std::size_t offset = GST_VIDEO_INFO_PLANE_OFFSET(&info, 0);
      // BGRx takes 4 bytes a pixel: 640 × 480 needs a stride of at least 2560 and, at that stride,
      // 1228800 bytes after the offset. The pointer is good only until the unmap below, so the
      // callback must copy what it wants to keep.
      if (w > 0 && h > 0 && stride >= w * 4 && offset + std::size_t(stride) * h <= map.size)
        self->sink_(CameraPixels{w, h, stride, map.data + offset});
      gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
  }

  static GstBusSyncReply onMessage(GstBus*, GstMessage* message, gpointer data) {
    auto* self = static_cast<GstSession*>(data);
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_STREAM_STATUS) {
      // A streaming task is about to get its thread: from our pool.
      GstStreamStatusType type;
      GstElement* owner = nullptr;
      gst_message_parse_stream_status(message, &type, &owner);
      const GValue* object = gst_message_get_stream_status_object(message);
      // Stream status messages also tell of threads that already run; at CREATE the pool can still
      // be chosen.
      if (type == GST_STREAM_STATUS_TYPE_CREATE && object && G_VALUE_HOLDS(object, GST_TYPE_TASK))
        gst_task_set_pool(GST_TASK(g_value_get_object(object)), self->pool_);
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
      GError* error = nullptr;
      gst_message_parse_error(message, &error, nullptr);
      GErrorPtr failed(error);
      // running_ is left alone, so the session counts as running until stop.
      self->complain(std::string("capture stopped: ") + (failed ? failed->message : "?"));
    }
    return GST_BUS_DROP;
  }

  std::optional<GstCamera::Source> source_;
  Camera::FrameSink sink_;
  GstElement* pipeline_ = nullptr;
  GstTaskPool* pool_ = nullptr;
  std::atomic<bool> running_{false};
  std::atomic<bool> complained_{false};
};

}  // namespace

std::optional<GstCamera::Source> GstCamera::parseSource(const std::optional<std::string>& setting) {
  if (!setting || *setting == "auto") return FirstDevice{};
  const std::string& s = *setting;
  constexpr std::string_view kDevice = "/dev/video", kTest = "test:";
  // At most three digits may follow: "/dev/video12" passes, "/dev/video1234" and "/dev/video1/x"
  // do not, so the setting cannot name another path.
  if (s.starts_with(kDevice) && s.size() <= kDevice.size() + 3 && allDigits(std::string_view(s).substr(kDevice.size())))
    return Device{s};
  if (s.starts_with(kTest)) {
    std::string name = s.substr(kTest.size());
    // Takes 1 to 32 lower-case letters, digits or hyphens: "test:smpte" gives "smpte", while
    // "test:" and "test:SMPTE" give none. Whether the pattern exists is left to makeSource.
    bool plain = !name.empty() && name.size() <= 32;
    for (char c : name) plain = plain && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-');
    if (plain) return TestPattern{name};
  }
  return std::nullopt;
}

// devices moves only the search for the first device; a named one is opened at its own path. A
// test pattern counts as input without asking whether the element knows it.
bool GstCamera::hasInput(const std::optional<Source>& source, const std::string& devices) {
  if (!source) return false;
  if (std::holds_alternative<TestPattern>(*source)) return true;
  if (const auto* d = std::get_if<Device>(&*source)) return isCaptureDevice(d->path);
  return firstCaptureDevice(devices).has_value();
}

// The setting is read here, so a change reaches the next session only. An unusable one still gives
// a session, whose configure returns false.
std::unique_ptr<CaptureSession> GstCamera::makeSession(FrameSink onFrame) {
  return std::make_unique<GstSession>(parseSource(defaults_.string(kSourceKey)), std::move(onFrame));
}

}  // namespace brim
