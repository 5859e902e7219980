#pragma once
// The camera mirror's live picture as a piece of its own, drawn above the
// island: each camera picture repaints the piece alone, and the island's
// tree is neither rebuilt nor redrawn for it.
//
// One piece serves every showing of the mirror, so it is kept by the
// island for its whole life (the island's host places its native children
// by reference, after the card that showed one may be gone). A card that
// shows its picture hands the piece its controller; the piece holds it
// weakly and shows nothing once it is gone. Main thread only.
#include "base/Published.h"
#include "ui/NativeView.h"
#include "ui/View.h"
#include "ui/ViewHost.h"

#include <functional>
#include <memory>
#include <vector>

namespace brim {

class CameraController;

class MirrorPiece {
 public:
  // Makes a piece of the tree drawn above the island (null: none); observe
  // gives what repaints the piece.
  using PaintedHosting = std::function<std::shared_ptr<ui::NativeView>(
      ui::ViewHost::Root root, std::function<std::vector<Subscription>(ui::ViewHost&)> observe)>;

  explicit MirrorPiece(PaintedHosting hosting) : hosting_(std::move(hosting)) {}
  MirrorPiece(const MirrorPiece&) = delete;
  MirrorPiece& operator=(const MirrorPiece&) = delete;

  // The piece, showing the controller's pictures from now on; null when
  // the window makes no piece (the card then draws the picture itself).
  std::shared_ptr<ui::NativeView> show(const std::shared_ptr<CameraController>& controller);

 private:
  ui::View body() const;

  PaintedHosting hosting_;
  bool asked_ = false;
  std::weak_ptr<CameraController> shown_;
  Signal<> repaint_;
  Subscription frames_;
  // Last: it goes first, with the host whose root reads this object.
  std::shared_ptr<ui::NativeView> native_;
};

}  // namespace brim
