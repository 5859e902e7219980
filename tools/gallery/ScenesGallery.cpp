/*
 * Draws the pet scenes and the separate pieces they are built from, each to its own PNG. Scenes
 * come first, as a strip and a single frame per kind, then the islets, plants, trays and watering
 * can at chosen values. Clocks and dates are fixed, and a failed write is remembered without
 * stopping the rest.
 */
#include "ScenesGallery.h"

#include "GalleryOutput.h"
#include "pet/scenes/Arrosoir.h"
#include "pet/scenes/Bac.h"
#include "pet/scenes/Ilot.h"
#include "pet/scenes/PlanteDessin.h"
#include "pet/scenes/SceneFrame.h"
#include "pet/scenes/ScenesApercu.h"
#include "ui/Bitmap.h"
#include "ui/OffscreenHost.h"
#include "ui/Painter.h"

#include <string>

namespace brim {

using namespace ui;

namespace {

constexpr double kScale = 2;

using gallery::write;

}  // namespace

bool writeScenesGallery(const std::filesystem::path& root) {
  const std::filesystem::path dir = gallery::folder(root, "scenes");
  bool ok = true;
  const SceneSpec defaults{SceneKind::courses, kReferenceDate};

  for (SceneKind k : kAllSceneKinds) {
    const std::string name(rawValue(k));
    // The strip: eight frames of 250 points, labels under them.
    const int images = 8;
    const double w = 250;
    // Eight frames, seven gaps of 6 and 12 of margin make 2054 points; the height is 175 + 2 + 14
    // + 12 = 203.
    Size strip{images * w + (images - 1) * 6 + 12, 0.7 * w + 2 + 14 + 12};
    OffscreenHost host([k](BuildContext&) { return ScenesApercu::pellicule(k); }, strip, kScale,
                       [] { return 0.0; }, [] { return kReferenceDate; });
    ok &= write(host.render(), dir, "pellicule-" + name);

    SceneSpec spec = defaults;
    spec.kind = k;
    // Takes the scene halfway through its duration. The canvas below keeps the strip's ratio: 0.7
    // * 250 = 175.
    const SceneFrame f{spec, duree(k).count() / 2, 250};
    ok &= write(renderOffscreen({250, 175}, kScale, [&](Painter& p) { f.draw(p); }), dir, name);
  }

  for (Ilot::Sol sol : Ilot::kSols) {
    const Ilot ilot{sol, 210};
    const Size f = ilot.frame();
    Size box{f.width + 20, f.height + 40};
    // Drawn 8 points above the middle, so the extra 40 points of height split into 12 above and 28
    // below.
    ok &= write(renderOffscreen(box, kScale, [&](Painter& p) { ilot.draw(p, {box.width / 2, box.height / 2 - 8}); }), dir,
                std::string("ilot-") + Ilot::nom(sol));
  }

  // Close pairs such as 0.1199 and 0.12, or 0.5 and 0.5001, show the plant on both sides of a
  // growth value. Kept as text so that the file name carries the exact figure.
  const char* pousses[] = {"0.1199", "0.12", "0.5", "0.5001", "0.8", "0.8001", "1"};
  for (const char* v : pousses) {
    const PlanteDessin plante{"🥕", std::stod(v), 0, 100};
    ok &= write(renderOffscreen({120, 120}, kScale, [&](Painter& p) { plante.draw(p, {60, 60}); }), dir,
                std::string("plante-") + v);
  }
  const char* mouilles[] = {"0", "0.5", "1"};
  for (const char* v : mouilles) {
    const Bac bac{100, std::stod(v)};
    ok &= write(renderOffscreen({130, 80}, kScale, [&](Painter& p) { bac.draw(p, {65, 38}); }), dir,
                std::string("bac-") + v);
  }
  ok &= write(renderOffscreen({64, 52}, kScale, [&](Painter& p) { Arrosoir{40}.draw(p, {32, 28}); }), dir, "arrosoir");
  return ok;
}

}  // namespace brim
