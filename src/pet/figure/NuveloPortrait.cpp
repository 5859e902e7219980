/*
 * Turns the service's mood word and its flags into a view. body shows the bed while dort is set,
 * otherwise the figure, whose mood and arms are worked out from the current fields at each call;
 * no result is kept here.
 */
#include "pet/figure/NuveloPortrait.h"

#include "pet/figure/BedView.h"

namespace brim {

using namespace ui;

Boule::Mood NuveloPortrait::moodFor(const std::string& humeur, bool malade) {
  // Illness is tested first, so it hides the word: "heureux" with malade gives worried, while
  // armsFor, which takes no malade, still gives wave. An unknown or empty word falls through to
  // calm here and to rest there.
  if (malade) return Boule::Mood::worried;
  if (humeur == "heureux") return Boule::Mood::love;
  if (humeur == "faim" || humeur == "sale") return Boule::Mood::worried;
  if (humeur == "fatigue") return Boule::Mood::sleepy;
  if (humeur == "triste") return Boule::Mood::sad;
  if (humeur == "bof") return Boule::Mood::curious;
  return Boule::Mood::calm;
}

Boule::Arms NuveloPortrait::armsFor(const std::string& humeur) {
  if (humeur == "heureux") return Boule::Arms::wave;
  if (humeur == "faim") return Boule::Arms::hug;
  return Boule::Arms::rest;
}

Boule NuveloPortrait::figure() const {
  return Boule{.mood = mood(),
               .arms = arms(),
               .size = size,
               .hop = hop,
               .shadow = false,
               .tilt = malade ? -6.0 : 0.0,
               .accessoire = accessoire,
               .malade = malade,
               .sale = sale};
}

View NuveloPortrait::body() const {
  // Distinct identities: waking shows a new figure with fresh view state,
  // and the sleeping bed keeps none of the figure's.
  if (dort) return ZStack({BedView(1.35 * size).body().id("lit")});
  return ZStack({figure().body().id("boule")});
}

}  // namespace brim
