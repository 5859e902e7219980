#pragma once
// The camera mirror card: "Activer" until clicked, then the live picture,
// mirrored and filling the card (cropped, never letterboxed), clipped to its
// rounded frame with the border on top.
//
// The card owns its CameraController under its own identity: made when the
// card enters the tree, released (which stops the capture) when it leaves,
// so each new showing of the dashboard starts with the button and a click
// makes a new controller. The picture starts when it comes on screen and
// stops when it leaves.
//
// Given the island's MirrorPiece, the live picture is a piece of its own
// that each camera picture repaints alone. Without one (or when the window
// makes no piece) the picture is drawn in the card's tree, which each
// picture then rebuilds. Main thread only.
#include "dashboard/view/MirrorPiece.h"
#include "platform/Camera.h"
#include "ui/Image.h"
#include "ui/View.h"

#include <memory>
#include <optional>

namespace brim {

class CameraMirrorView {
 public:
  static constexpr double kHeight = 70;
  static constexpr double kCornerRadius = 16;

  // camera: none, the click shows an empty frame.
  explicit CameraMirrorView(Camera* camera, std::shared_ptr<MirrorPiece> piece = nullptr)
      : camera_(camera), piece_(std::move(piece)) {}
  // The card, clipped and outlined, as wide and tall as its frame.
  ui::View body() const;

  // What a picture looks like in the card: mirrored, filling it, clipped to
  // the rounded frame, the border over it. None: an empty frame.
  static ui::View framedPicture(const std::optional<ui::Image>& picture);

 private:
  Camera* camera_;
  std::shared_ptr<MirrorPiece> piece_;
};

}  // namespace brim
