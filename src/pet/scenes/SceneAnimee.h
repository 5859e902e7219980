#pragma once
// Plays one scene: while shown and until the scene's end it draws a
// SceneFrame at t = now − debut on every display frame; a scene that has not
// begun wakes at its start, and one that is over asks for no frames (its
// frames are clear). Framed width × 0.7 width; the pointer passes through to
// what lies beneath. Keeps no state and never ends a scene itself.
#include "pet/scenes/SceneSpec.h"
#include "ui/View.h"

namespace brim {

struct SceneAnimee {
  SceneSpec spec;
  double width = 260;

  ui::View body() const;
};

}  // namespace brim
