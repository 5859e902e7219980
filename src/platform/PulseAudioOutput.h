#pragma once
// AudioOutput over PulseAudio (also PipeWire's Pulse server), on the GLib
// main loop: follows the server's default sink, its volume and the change of
// default sink. Waits for a server that is not there yet, and connects
// again kRetry after the server went away.
#include "platform/AudioOutput.h"

#include <memory>
#include <string>

namespace brim {

class PulseAudioOutput final : public AudioOutput {
 public:
  static constexpr double kRetry = 2.0;
  // `server`: a server address ("unix:/run/…/native"); empty for the usual one.
  explicit PulseAudioOutput(std::string server = {});
  ~PulseAudioOutput() override;

  std::optional<float> volume() const override;
  bool muted() const override;
  void setVolume(float v) override;
  Subscription observe(std::function<void(bool otherDevice)> handler) override;
  // The default sink's name, empty while none is known.
  std::string sinkName() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace brim
