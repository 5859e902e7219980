#pragma once
// The four permissions the island needs. Each answer is a probe that asks
// the user nothing; probes may block (they ask the session bus) and are
// safe on any thread.
//
// Requests run on the main thread; their completions run once, on the main
// thread, in a later turn.
#include <functional>
#include <utility>
#include <vector>

namespace brim {

class Permissions {
 public:
  virtual ~Permissions() = default;
  virtual bool accessibility() const = 0;  // may read other applications' trees
  virtual bool screenCapture() const = 0;
  // Whether this session can grant screen capture at all. A Wayland session
  // cannot (the screen is no client's to read): there screen capture is not
  // one of the conditions the island waits for. Cheap, asks nothing.
  virtual bool screenCaptureGrantable() const = 0;
  virtual bool camera() const = 0;
  // Whether there is a camera to grant: without one (no capture device on
  // the machine) the camera is not one of the conditions either.
  virtual bool cameraGrantable() const = 0;
  virtual bool calendar() const = 0;  // full access, not write-only

  virtual void requestCalendar(std::function<void(bool granted)> done) = 0;
  virtual void requestCamera(std::function<void(bool granted)> done) = 0;
  // Their results are read again later by the asker.
  virtual void requestScreenCapture() = 0;
  virtual void requestAccessibility() = 0;
};

// Test double: answers set by the test; requests are recorded and their
// completions wait until the test answers them.
class FakePermissions final : public Permissions {
 public:
  bool a11y = true, capture = true, cam = true, cal = true;
  bool captureGrantable = true, camGrantable = true;
  bool accessibility() const override { return a11y; }
  bool screenCapture() const override { return capture; }
  bool screenCaptureGrantable() const override { return captureGrantable; }
  bool camera() const override { return cam; }
  bool cameraGrantable() const override { return camGrantable; }
  bool calendar() const override { return cal; }

  std::vector<std::function<void(bool)>> calendarRequests, cameraRequests;
  int screenCaptureRequests = 0, accessibilityRequests = 0;
  void requestCalendar(std::function<void(bool)> done) override { calendarRequests.push_back(std::move(done)); }
  void requestCamera(std::function<void(bool)> done) override { cameraRequests.push_back(std::move(done)); }
  void requestScreenCapture() override { ++screenCaptureRequests; }
  void requestAccessibility() override { ++accessibilityRequests; }
};

}  // namespace brim
