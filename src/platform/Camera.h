#pragma once
// The camera: capture sessions that are configured once, then started and
// stopped, and that hand each new picture to a callback.
//
// A session's calls block (finding the device, building and starting the
// capture) and run on one serial queue, never on the main thread; they are
// called in the order they were asked for. A session is destroyed on that
// queue too. The frame callback runs on the capture's own thread with the
// newest picture only (older ones are dropped, never queued); it must copy
// what it keeps and return quickly.
//
// Implementations: GstCamera (GStreamer) and FakeCamera (tests).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace brim {

// One picture: BGRx bytes (xRGB words on this machine), rows `stride` bytes
// apart. Valid only during the callback.
struct CameraPixels {
  int width = 0, height = 0, stride = 0;
  const std::uint8_t* data = nullptr;
};

class CaptureSession {
 public:
  virtual ~CaptureSession() = default;
  // Finds the source and builds the capture; false without an input (no
  // device, a busy or refused one, an unusable setting), after one line on
  // stderr. A session without input starts and stops, showing nothing.
  virtual bool configure() = 0;
  virtual void start() = 0;
  virtual void stop() = 0;
  virtual bool isRunning() const = 0;
};

class Camera {
 public:
  using FrameSink = std::function<void(const CameraPixels&)>;
  virtual ~Camera() = default;
  // A new session, not configured. Called on the main thread.
  virtual std::unique_ptr<CaptureSession> makeSession(FrameSink onFrame) = 0;
};

// Test double: records what sessions are asked to do, in order; a test may
// hold configuration back to play a slow device, and plays the capture
// thread with deliver().
class FakeCamera final : public Camera {
 public:
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> log;  // "configure", "start", "stop", "destroy", per session "#n "
    int sessions = 0;
    bool hasInput = true;
    bool holdConfigure = false;  // configure() waits until released
    std::vector<FrameSink> sinks;
    std::vector<bool> running;
  };

  std::unique_ptr<CaptureSession> makeSession(FrameSink onFrame) override {
    std::lock_guard lock(shared_->mutex);
    int n = shared_->sessions++;
    shared_->sinks.push_back(std::move(onFrame));
    shared_->running.push_back(false);
    return std::make_unique<Session>(shared_, n);
  }

  std::vector<std::string> log() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->log;
  }
  int sessions() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->sessions;
  }
  bool running(int session) const {
    std::lock_guard lock(shared_->mutex);
    return session < int(shared_->running.size()) && shared_->running[std::size_t(session)];
  }
  void setHasInput(bool on) {
    std::lock_guard lock(shared_->mutex);
    shared_->hasInput = on;
  }
  void holdConfigure(bool on) {
    std::lock_guard lock(shared_->mutex);
    shared_->holdConfigure = on;
    shared_->changed.notify_all();
  }
  // Waits until the log has n entries (the camera's queue is a real thread).
  bool waitForLog(std::size_t n) const {
    std::unique_lock lock(shared_->mutex);
    return shared_->changed.wait_for(lock, std::chrono::seconds(10), [&] { return shared_->log.size() >= n; });
  }
  // A picture (xRGB words, row after row) from a session's capture thread,
  // when the session runs; false when it does not.
  bool deliver(int session, int width, int height, const std::vector<std::uint32_t>& xrgb) {
    FrameSink sink;
    {
      std::lock_guard lock(shared_->mutex);
      if (session >= int(shared_->sinks.size()) || !shared_->running[std::size_t(session)]) return false;
      sink = shared_->sinks[std::size_t(session)];
    }
    sink(CameraPixels{width, height, width * 4, reinterpret_cast<const std::uint8_t*>(xrgb.data())});
    return true;
  }
  bool deliver(int session, int width, int height, std::uint32_t xrgb) {
    return deliver(session, width, height, std::vector<std::uint32_t>(std::size_t(width) * height, xrgb));
  }

 private:
  class Session final : public CaptureSession {
   public:
    Session(std::shared_ptr<Shared> s, int n) : s_(std::move(s)), n_(n) {}
    ~Session() override { record("destroy"); }
    bool configure() override {
      std::unique_lock lock(s_->mutex);
      s_->changed.wait(lock, [&] { return !s_->holdConfigure; });
      s_->log.push_back(name("configure"));
      s_->changed.notify_all();
      input_ = s_->hasInput;
      return input_;
    }
    void start() override {
      std::lock_guard lock(s_->mutex);
      s_->running[std::size_t(n_)] = input_;
      s_->log.push_back(name("start"));
      s_->changed.notify_all();
    }
    void stop() override {
      std::lock_guard lock(s_->mutex);
      s_->running[std::size_t(n_)] = false;
      s_->log.push_back(name("stop"));
      s_->changed.notify_all();
    }
    bool isRunning() const override {
      std::lock_guard lock(s_->mutex);
      return s_->running[std::size_t(n_)];
    }

   private:
    std::string name(const char* what) const {
      // Appended piece by piece: "#" + to_string(...) trips a false -Wrestrict in optimised builds.
      std::string s = "#";
      s += std::to_string(n_);
      s += ' ';
      s += what;
      return s;
    }
    void record(const char* what) {
      std::lock_guard lock(s_->mutex);
      s_->running[std::size_t(n_)] = false;
      s_->log.push_back(name(what));
      s_->changed.notify_all();
    }
    std::shared_ptr<Shared> s_;
    int n_;
    bool input_ = false;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace brim
