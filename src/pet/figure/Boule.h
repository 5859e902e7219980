#pragma once
// The pet: a plump body dressed as a doctor (coat, stethoscope, head mirror)
// with two feet, two arms, a face that follows its mood and an optional worn
// accessory. A plain value built by every place that shows the pet (the
// portrait, the bed, the scene actor), rebuilt whenever one of its
// parameters changes.
//
// Two ways to show it:
// - body(): the view, a frame of 1.6 s × 1.242 s (nothing clipped to it),
//   that keeps its view state per identity while it stays on screen: lean,
//   gaze, arms and mood animate towards new parameters, a change of `hop`
//   plays one hop, `wave` swings the right arm, and the eyes blink every
//   few seconds while it is shown. At rest it asks for no frame before its
//   next blink; a blink's frames repaint the figure alone, without building
//   what holds it.
// - draw(painter, centre, live): one frame from explicit live values, for
//   tests, the gallery and anything that draws a pose without a clock.
//
// Bad input never crashes: a size that is not finite or not positive draws
// nothing; a non-finite look, tilt or breath counts as 0.
//
// Main thread only.
#include "ui/Color.h"
#include "ui/View.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace brim {

namespace ui {
class Painter;
}

struct Boule {
  enum class Mood { calm, curious, excited, happy, worried, sad, sleepy, dizzy, love };
  enum class Arms { rest, up, wave, hug };

  // The palette, shared by the face, the bed, the outfit and the accessories.
  static constexpr ui::Color ink = ui::Color::rgb(0.106, 0.114, 0.141);
  static constexpr ui::Color light = ui::Color::rgb(0.995, 0.99, 0.97);
  static constexpr ui::Color shade = ui::Color::rgb(0.84, 0.81, 0.76);
  static constexpr ui::Color cheek = ui::Color::rgb(1.0, 0.5, 0.59);
  static constexpr ui::Color scrub = ui::Color::rgb(0.36, 0.72, 0.68);

  // A uniform draw from [0, 1): where the pauses between blinks come from.
  using RandomSource = std::function<double()>;

  // The parameters, in this order (designated initialisers name them).
  Mood mood = Mood::calm;
  Arms arms = Arms::rest;
  Size look = {};          // gaze: moves the face and the headwear
  double size = 90;        // s, points: the body box is s wide, 0.92 s high
  std::int64_t hop = 0;    // each change of value plays one hop
  double breath = 0;       // stretches the torso
  bool shadow = true;      // the ground shadow
  double tilt = 0;         // lean, degrees, clockwise
  bool plain = false;      // no shadow, feet, arms or headwear
  std::optional<std::string> accessoire = {};
  bool malade = false;     // the cold nose
  bool sale = false;       // dirt spots on the coat
  // Empty: the shown figure draws its pauses from a generator of its own.
  RandomSource random = {};

  // What moves, at one instant.
  struct Live {
    double leftArm = 18, rightArm = 18;  // each arm's outward angle, degrees
    double tilt = 0;                     // degrees, clockwise
    Size look = {};
    Mood fadingMood = Mood::calm;  // the face fading out while the mood changes
    double moodMix = 1;            // weight of the current mood's face (1: no fade)
    double eyeScale = 1;           // capsule eyes' vertical scale (0.1: shut)
    double hop = 0;                // the figure is moved down by this, in points
  };

  static constexpr double kHopDuration = 0.55;
  static constexpr double kWaveStroke = 0.28;
  static constexpr int kWaveStrokes = 7;

  // The frame, 1.6 s × 1.242 s; empty for a size that cannot be drawn.
  static Size frameSize(double size);
  // The frame's bottom centre, from its top-left corner: the point about
  // which the scene actor squashes and turns the figure.
  static Point pivot(double size);
  Size frame() const { return frameSize(size); }

  // An arm pose's outward angle A of one side (−1 left, +1 right); swing
  // 0…1 raises the waving right arm from 125° to 165°.
  static double armAngle(Arms arms, int side, double swing = 0);
  // The hop's downward offset v, t seconds after it started (0 outside).
  static double hopOffset(double t, double size);
  // The hop's horizontal and vertical scale at offset v.
  static Size hopSquash(double v, double size);
  // The wave's swing 0…1, t seconds after it started: seven strokes, then 1.
  static double waveSwing(double t);

  // The parameters at rest: no blink, no hop, the waving arm down (125°).
  Live still() const;
  // One frame with the frame's centre at `centre`.
  void draw(ui::Painter& p, Point centre, const Live& live) const;
  ui::View body() const;

  bool drawable() const;

 private:
  // Sections: the composition (Boule.cpp), the face (BouleFace.cpp), the
  // outfit and marks (BouleOutfit.cpp).
  ui::Path bodyShape() const;
  void arm(ui::Painter& p, int side, double outward) const;
  void torso(ui::Painter& p, const Live& live) const;
  void face(ui::Painter& p, Mood mood, double eyeScale) const;
  void eye(ui::Painter& p, Mood mood, double side, double eyeScale) const;
  void mouth(ui::Painter& p, Mood mood) const;
  void coat(ui::Painter& p) const;
  void taches(ui::Painter& p) const;
  void stethoscope(ui::Painter& p) const;
  void headMirror(ui::Painter& p) const;
};

}  // namespace brim
