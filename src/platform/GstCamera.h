#pragma once
// The camera through GStreamer: source → videoconvert → videoscale → BGRx at
// most 640 × 480 and 30 per second → an app sink that keeps one picture and
// drops older ones.
//
// The source comes from the setting "vey.camera.source", read when a session
// is made, in one of three forms only (never parsed as a pipeline):
//   absent or "auto"  the first V4L2 capture device (/dev/video*)
//   "/dev/videoN"     that device
//   "test:PATTERN"    videotestsrc with that pattern ("test:smpte")
// Anything else, no device, a busy one or a pipeline error: no picture and
// one line on stderr.
//
// makeSession on the main thread; sessions follow the Camera contract.
#include "base/UserDefaults.h"
#include "platform/Camera.h"

#include <optional>
#include <string>
#include <variant>

namespace brim {

class GstCamera final : public Camera {
 public:
  static constexpr const char* kSourceKey = "vey.camera.source";

  explicit GstCamera(UserDefaults& defaults) : defaults_(defaults) {}
  std::unique_ptr<CaptureSession> makeSession(FrameSink onFrame) override;

  // What a setting names: the first capture device, a device path, or a test
  // pattern; none for anything else.
  struct FirstDevice {
    bool operator==(const FirstDevice&) const = default;
  };
  struct Device {
    std::string path;
    bool operator==(const Device&) const = default;
  };
  struct TestPattern {
    std::string name;
    bool operator==(const TestPattern&) const = default;
  };
  using Source = std::variant<FirstDevice, Device, TestPattern>;
  static std::optional<Source> parseSource(const std::optional<std::string>& setting);
  // Whether a source gives pictures: a test pattern, or a V4L2 capture
  // device (the one named, or the first devices/videoN). Opens the devices
  // to ask what they are; any thread.
  static bool hasInput(const std::optional<Source>& source, const std::string& devices = "/dev");

 private:
  UserDefaults& defaults_;
};

}  // namespace brim
