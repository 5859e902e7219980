#pragma once
// The camera mirror's capture: owns one session, configures it on the first
// start (once, also when it found no camera), starts and stops it, and
// publishes the newest picture.
//
// The session's work runs on the serial queue "vey.camera", in the order it
// was asked for: a stop asked after a start leaves the session stopped, also
// while the start's configuration is still running, and two starts configure
// once. Destroying the controller queues a stop; the session is destroyed on
// that queue after it.
//
// Pictures come from the capture thread; only the newest is kept, and one
// post at a time carries it to the main queue, so a slow main loop drops
// pictures instead of queueing them.
//
// Main thread only, but for the session's work (on "vey.camera").
#include "base/Published.h"
#include "base/WeakPtr.h"
#include "platform/Camera.h"
#include "ui/Image.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace brim {

class CameraController {
 public:
  static constexpr const char* kQueue = "vey.camera";

  explicit CameraController(Camera& camera);
  ~CameraController();
  CameraController(const CameraController&) = delete;
  CameraController& operator=(const CameraController&) = delete;

  // Return at once; the work runs on "vey.camera".
  void start();
  void stop();

  // Whether the session was configured. Read on "vey.camera" only (tests
  // read it from a job queued there).
  bool isSetup() const;

  // The newest picture, opaque, as the camera sees it (not mirrored).
  Published<std::optional<ui::Image>> frame;

  // Pictures published so far.
  int framesShown() const { return framesShown_; }

 private:
  // What the queued work holds: it may outlive the controller.
  struct Core {
    std::unique_ptr<CaptureSession> session;
    bool isSetup = false;  // "vey.camera" only
  };
  // The newest picture from the capture thread, waiting for the main queue.
  struct Slot {
    std::mutex mutex;
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    bool fresh = false;
    bool posted = false;
  };
  static void keep(Slot& slot, const CameraPixels& px);
  void show();

  std::shared_ptr<Core> core_;
  std::shared_ptr<Slot> slot_ = std::make_shared<Slot>();
  std::vector<std::uint32_t> taken_;  // main thread: the picture being made
  int framesShown_ = 0;
  WeakPtrFactory<CameraController> weak_{this};  // last member
};

}  // namespace brim
