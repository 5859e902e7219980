#pragma once
// The pet as the pet service describes it: asleep in its bed, or the
// figure with the face and arm pose its mood word calls for, leaning when
// ill. The only place where the service's mood words become moods and arm
// poses. Words compare exactly, case included.
//
// Main thread only.
#include "pet/figure/Boule.h"
#include "ui/View.h"

#include <cstdint>
#include <optional>
#include <string>

namespace brim {

struct NuveloPortrait {
  std::string humeur;
  bool dort = false;
  bool malade = false;
  std::optional<std::string> accessoire = {};
  bool sale = false;
  double size = 54;
  std::int64_t hop = 0;

  static Boule::Mood moodFor(const std::string& humeur, bool malade);
  static Boule::Arms armsFor(const std::string& humeur);
  Boule::Mood mood() const { return moodFor(humeur, malade); }
  Boule::Arms arms() const { return armsFor(humeur); }

  // The awake figure.
  Boule figure() const;
  // The bed (1.35 × size) while asleep, else the figure in its frame.
  ui::View body() const;
};

}  // namespace brim
