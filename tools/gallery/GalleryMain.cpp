// brimlet-gallery OUTDIR: writes PNGs of the island's drawing pieces in every
// state, for a person to look at. A developer tool, not part of brimlet.
#include "BouleGallery.h"
#include "GalleryOutput.h"
#include "JeuxGallery.h"
#include "ScenesGallery.h"
#include "island/kit/IslandShape.h"
#include "island/kit/VeyCharacter.h"
#include "island/kit/Waveform.h"
#include "ui/Bitmap.h"
#include "ui/OffscreenHost.h"
#include "ui/Painter.h"
#include "ui/RenderCache.h"
#include "support/BuildPaths.h"

#include <cstdio>
#include <filesystem>
#include <string>

using namespace brim;
using namespace brim::ui;

namespace {

constexpr Color kAccent = Color::rgb(0.45, 0.55, 1.0);
// Indexed by the numeric value of Mood in the mascot loop, so the order must follow that enum.
const char* kMoodNames[] = {"sleeping", "idle", "happy", "dancing", "worried"};

using gallery::write;

// A dark backdrop like the island's, so light drawings show.
void backdrop(Painter& p, Size s) { p.fill(Path::rect({0, 0, s.width, s.height}), Color::rgb(0.08, 0.08, 0.1)); }

}  // namespace

// Exits with 2 on a wrong argument count, 1 when at least one picture could not be written, and 0
// otherwise. A failure doesn't stop the run, since &= still evaluates each later write.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: brimlet-gallery OUTDIR\n");
    return 2;
  }
  std::filesystem::path dir = argv[1];
  std::error_code ec;
  // The error_code overload reports failure without throwing; if the folder can't be made, the
  // writes into it fail and set the exit code.
  std::filesystem::create_directories(dir, ec);
  // Comes before any rendering, so that text is set with the font configuration from the source
  // tree.
  pinProjectFonts(std::string(brim::paths::kSourceDir) + "/resources/fonts/fonts.conf");
  bool ok = true;

  for (double bottom : {0.0, 12.0, 22.0, 28.0}) {
    ok &= write(renderOffscreen({180, 32}, 4, [&](Painter& p) { p.fill(IslandShape{bottom}.path({0, 0, 180, 32}), Color::black()); }), dir,
                "island-outline-" + std::to_string(int(bottom)));
  }
  // The shape is 180 × 50 in a 200 × 60 canvas, leaving 10 points at the left, right and bottom.
  // The stroke is placed inside the same path, so the outline doesn't grow.
  ok &= write(renderOffscreen({200, 60}, 2,
                              [&](Painter& p) {
                                p.fill(IslandShape{22}.path({10, 0, 180, 50}), Color::black());
                                p.stroke(IslandShape{22}.path({10, 0, 180, 50}), kAccent, StrokeStyle{2, LineCap::butt, StrokePlacement::inside, {}});
                              }),
              dir, "island-outline-drop-target");

  for (bool active : {false, true}) {
    // The bars at rest, and a quarter second into their swing.
    double times[] = {0, 0.25};
    // Gives three pictures: inactive at 0 ms, then active at 0 ms and 250 ms. The break below
    // skips the inactive bars' second time.
    for (double t : times) {
      // The host's clock reads this variable by reference, so assigning it moves time. Each pass
      // makes a new host, so a swing begins from 0 again.
      double now = 0;
      OffscreenHost host([active](BuildContext&) { return Waveform{kAccent, active}.body().padding(4).background(ColorView(Color::black())); },
                         {26, 24}, 8, [&] { return now; }, [] { return kReferenceDate; });
      host.render();
      host.render();  // the frame after it is shown starts the swing
      // Time may move only after the two discarded renders; moved earlier, the swing would start
      // at t and the picture would show the bars at rest.
      now = t;
      ok &= write(host.render(), dir, std::string("waveform-") + (active ? "active" : "inactive") + "-" + std::to_string(int(t * 1000)) + "ms");
      if (!active) break;
    }
  }

  FakeScreens screens;
  // One display of 1728 × 1117; the pointer positions below are picked to fall inside it.
  screens.list.push_back({{0, 0, 1728, 1117}, 32, std::nullopt, std::nullopt, 1, "built-in", std::nullopt});
  struct Pose {
    const char* name;
    Point pointer;
    double t;
  };
  // Pointer y grows upwards here: 0 is the bottom of the display and 1110 is just under its top
  // edge, while x 864 is the middle of 1728. The time is what sets blink apart from look-left,
  // which has the same pointer.
  const Pose poses[] = {
      {"look-left", {100, 600}, 1.0},
      {"look-right", {1650, 600}, 1.0},
      {"look-down", {864, 0}, 1.0},
      {"on-island", {864, 1110}, 1.0},
      {"blink", {100, 600}, 3.2 + 0.065},
      {"hop", {864, 600}, M_PI / 14},
  };
  // Five moods by six poses, plus one waving picture per mood, makes 35 images.
  for (int m = 0; m < 5; ++m) {
    for (const Pose& pose : poses) {
      // Set before the character is built and drawn, because it is given this shared screens
      // object rather than a position.
      screens.pointer = pose.pointer;
      for (bool wave : {false, true}) {
        if (wave && std::string(pose.name) != "look-right") continue;
        VeyCharacter vey(screens, Mood(m), kAccent, 60, wave ? Wave::waving : Wave::still);
        ok &= write(renderOffscreen({80, 80}, 3,
                                    [&](Painter& p) {
                                      backdrop(p, {80, 80});
                                      // The returned object is kept in a variable so that the
                                      // shift lasts until the lambda ends. Moving by 10 centres
                                      // the 60-point character in the 80-point canvas.
                                      auto t = p.translate(10, 10);
                                      vey.draw(p, {60, 60}, pose.t);
                                    }),
                    dir, std::string("mascot-") + kMoodNames[m] + "-" + pose.name + (wave ? "-wave" : ""));
      }
    }
  }
  // Set again so that these pictures don't depend on which pose ends the table; at present that
  // pose has the same point.
  screens.pointer = {864, 600};
  for (double s : {28.0, 44.0}) {
    VeyCharacter vey(screens, Mood::idle, kAccent, s);
    ok &= write(renderOffscreen({s, s}, 4, [&](Painter& p) { backdrop(p, {s, s}); vey.draw(p, {s, s}, 1.0); }), dir,
                "mascot-idle-size-" + std::to_string(int(s)));
  }

  TextStyle title{Font::system(15, Font::semibold), Color::white()};
  TextStyle body{Font::system(12), Color::white(0.7)};
  ok &= write(renderOffscreen({260, 70}, 2,
                              [&](Painter& p) {
                                backdrop(p, {260, 70});
                                p.text("Salut Léa 👋🎉", title, {10, 10});
                                // Limited to 240 points from x = 10, so the long sentence has to
                                // end 10 points short of the canvas edge.
                                p.text("Une notification bien trop longue pour tenir sur une ligne", body, {10, 34}, UnitPoint::topLeading(), 240);
                                TextStyle digits = body;
                                digits.font = digits.font.withMonospacedDigits();
                                // Anchored by its top-right corner at x = 250, so the right margin
                                // stays 10 whatever the text's width.
                                p.text("1:07 / 3:41", digits, {250, 52}, UnitPoint::topTrailing());
                              }),
              dir, "text-and-emoji");

  const char* symbols[] = {"play.fill", "pause.fill", "forward.fill", "backward.fill", "xmark", "checkmark", "chevron.left",
                           "chevron.right", "music.note", "headphones", "wifi", "lock.fill", "lock.open.fill", "eject.fill",
                           "externaldrive.fill", "sdcard.fill", "speaker.wave.2.fill", "sun.max.fill", "house.fill",
                           "paperplane.fill", "sparkle", "heart.fill", "bolt.fill", "plus.circle.fill", "checkmark.circle.fill",
                           "carrot.fill", "figure.arms.open", "mediastick", "play.display", "doc.fill"};
  constexpr int kPerRow = 10;
  int n = int(sizeof symbols / sizeof *symbols);
  // The row count is rounded up: 30 symbols give (30 + 9) / 10 = 3 rows and a canvas of 280 × 84,
  // and a 31st would open a fourth row.
  ok &= write(renderOffscreen({kPerRow * 28.0, ((n + kPerRow - 1) / kPerRow) * 28.0}, 3,
                              [&](Painter& p) {
                                // The fixed height of 200 covers up to seven rows of 28; more rows
                                // need a taller backdrop.
                                backdrop(p, {kPerRow * 28.0, 200});
                                // Fills row by row, with 4 points around each 20-point symbol:
                                // index 12 is column 2, row 1, so its corner is at (60, 32).
                                for (int i = 0; i < n; ++i)
                                  p.symbol(symbols[i], {4.0 + (i % kPerRow) * 28, 4.0 + (i / kPerRow) * 28, 20, 20}, Color::white());
                              }),
              dir, "symbols");

  ok &= writeBouleGallery(dir);
  ok &= writeScenesGallery(dir);
  ok &= writeJeuxGallery(dir);
  return ok ? 0 : 1;
}
