#pragma once
// The hint of the garden and the kitchen: `dire` shows a text at once and
// clears it 2.2 s later on the main queue's monotonic clock, unless a newer
// hint came in meanwhile (which cancels the pending clearing). The clearing
// task holds the hint weakly: it does nothing once the game's view state is
// gone. Main thread only.
#include "base/Task.h"
#include "base/WeakPtr.h"
#include "ui/View.h"

#include <functional>
#include <optional>
#include <string>

namespace brim {

class Indice {
 public:
  static constexpr double kDuree = 2.2;

  void dire(std::string texte);

  std::optional<std::string> message;
  Task<void> messageTache;
  // Asks the host for a new build when the hint goes away by itself.
  std::function<void()> redessiner;

  // The bubble: bold rounded 11-point white text on a black capsule at 65 %,
  // 10 points either side and 4 above and below. `opacite` fades it; the
  // last text shown stays while it fades out.
  ui::View bulle(double opacite) const;

 private:
  std::string dernier_;
  WeakPtrFactory<Indice> weak_{this};  // last member
};

}  // namespace brim
