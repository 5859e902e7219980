#pragma once
// The pet asleep: a small wooden bed seen from the side, the sleepy figure
// tucked in above a pillow under a teal blanket that rises and falls, and
// three letters "z" floating up from the sleeper and fading. It reads no
// model: only its size changes it. The frame is S × 0.75 S; the letters
// rise above it (nothing is clipped).
//
// Both motions are functions of the time since the bed came on screen: the
// blanket breathes (0.97 ↔ 1.06 about its bottom edge, 2.6 s ease-in-out
// each way) and each letter rises in 2.4 s ease-out cycles, letter i
// starting 0.8 i s late. While it is shown the blanket and the letters
// move by themselves (ticking canvases) on the ticks of one pace, about one
// device pixel of a letter's way apart: a frame builds nothing and
// repaints only the letters, and the blanket only when its top moved a
// device pixel (a few times a breath), over the still bed kept as a picture.
//
// Main thread only.
#include "ui/View.h"

namespace brim {

namespace ui {
class Painter;
class RenderCache;
}

class BedView {
 public:
  explicit BedView(double size = 96) : size_(size) {}

  static Size frameSize(double size);
  Size frame() const { return frameSize(size_); }
  double size() const { return size_; }

  // The blanket's vertical scale t seconds after the bed came on screen.
  static double blanketScale(double t);
  // The blanket's scale as shown on a device of `scale` pixels a point:
  // its top moves by whole device pixels.
  static double blanketShown(double size, double scale, double t);
  // Letter i's progress 0…1 from rest (opacity 0.9) to risen (opacity 0).
  static double letterProgress(int i, double t);
  // Seconds between two frames of the shown bed at a device scale: about
  // one device pixel of a letter's way (1/30 s at the fastest).
  static double frameInterval(double size, double scale);

  // One frame, t seconds after the bed came on screen (0: at rest), the
  // frame's top-left corner at origin. A size that is not finite or not
  // positive draws nothing.
  void draw(ui::Painter& p, Point origin, double t) const;
  // Shown, it draws the still bed apart from what moves, so that a frame
  // redraws only the blanket and the letters.
  ui::View body() const;

  // In the frame's points, where letter i draws (its shadow included) at
  // progress f of its way; and the letter drawn within such an area.
  Rect letterArea(ui::RenderCache& cache, int i, double f) const;
  void drawLetterIn(ui::Painter& p, int i, double f, const Rect& area) const;

 private:
  // In the frame's points: the blanket's box at its tallest.
  Rect blanketReach() const;
  // The bed, pillow and sleeper; the blanket at a vertical scale; letter i.
  void drawStill(ui::Painter& p) const;
  void drawStillKept(ui::Painter& p) const;
  // The blanket t seconds after the bed came on screen, its top on the
  // painter's device pixels.
  void drawBlanket(ui::Painter& p, double t) const;
  void drawLetter(ui::Painter& p, int i, double t) const;

  double size_;
};

}  // namespace brim
