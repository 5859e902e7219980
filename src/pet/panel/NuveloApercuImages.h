#pragma once
// The image mode's pictures: eight panels (care tiles, feed picker,
// wardrobe, kitchen with two ingredients in the pot, garden, journal, and
// the care tiles under the shopping and the bath scenes), each 480 × 312
// points on black at scale 2, written as PNG into a folder. Drawn with the
// clock frozen at `maintenant`, so that two runs give the same pixels.
//
// Main thread only. Reaches nothing but the files it writes.
#include "pet/model/NuveloFoyer.h"

#include <string>

namespace brim {

void ecrireApercus(NuveloFoyer& foyer, const std::string& dossier, WallTime maintenant);

}  // namespace brim
