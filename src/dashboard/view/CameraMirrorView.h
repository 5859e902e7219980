#pragma once
// The camera mirror card: "Activer" until clicked, then the live picture,
// mirrored and filling the card (cropped, never letterboxed).
//
// The card owns its CameraController under its own identity: made when the
// card enters the tree, released (which stops the capture) when it leaves,
// so each new showing of the dashboard starts with the button and a click
// makes a new controller. The picture starts when it comes on screen and
// stops when it leaves. Main thread only.
#include "platform/Camera.h"
#include "ui/View.h"

namespace brim {

class CameraMirrorView {
 public:
  // camera: none, the click shows an empty frame.
  explicit CameraMirrorView(Camera* camera) : camera_(camera) {}
  ui::View body() const;

 private:
  Camera* camera_;
};

}  // namespace brim
