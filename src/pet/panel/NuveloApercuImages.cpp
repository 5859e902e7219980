/*
 * Renders the pet panel in a fixed set of situations and writes each as a picture. A table gives
 * the file name and starting state of each view; one loop turns its rows into panels, a second
 * draws them offscreen one by one. Scene starts and the hosts' wall clock both derive from the
 * same given instant, so a scene's age is exactly the one in the table.
 */
#include "pet/panel/NuveloApercuImages.h"

#include "pet/panel/NuveloPanneau.h"
#include "ui/OffscreenHost.h"

#include <chrono>
#include <filesystem>

namespace brim {

using namespace ui;

namespace {

struct Vue {
  const char* fichier;
  NuveloPanneau::Rubrique rubrique;
  std::optional<NuveloPanneau::Choix> choix;
  std::vector<std::string> marmite;
  const char* scene;   // the scene's gesture, or null
  double depuis;       // seconds since the scene began
};

}  // namespace

void ecrireApercus(NuveloFoyer& foyer, const std::string& dossier, WallTime maintenant) {
  using R = NuveloPanneau::Rubrique;
  using C = NuveloPanneau::Choix;
  const Vue images[] = {
      {"soins.png", R::soins, std::nullopt, {}, nullptr, 0},
      {"nourrir.png", R::soins, C::nourrir, {}, nullptr, 0},
      {"habiller.png", R::soins, C::habiller, {}, nullptr, 0},
      {"cuisine.png", R::cuisine, std::nullopt, {"farine", "oeuf"}, nullptr, 0},
      {"potager.png", R::potager, std::nullopt, {}, nullptr, 0},
      {"journal.png", R::journal, std::nullopt, {}, nullptr, 0},
      {"scene-courses.png", R::soins, std::nullopt, {}, "courses", 3.0},
      {"scene-bain.png", R::soins, std::nullopt, {}, "bain", 2.6},
  };
  // Every panel is built before the first picture, on the frozen clock.
  std::vector<NuveloPanneau> panneaux;
  // One panel per row, in table order: the drawing loop uses the same index for the panel and its
  // file name.
  for (const Vue& im : images) {
    NuveloPanneau::Options o;
    o.rubrique = im.rubrique;
    o.choix = im.choix;
    o.marmite = im.marmite;
    // Keeps the panel's body from attaching the handlers that re-read the model and mark words as
    // read.
    o.apercu = true;
    // The start is set back from the frozen clock: 2.6 puts it 2.6 s before maintenant, cast to
    // the wall clock's own tick.
    if (im.scene)
      o.sceneApercu = NuveloScene{im.scene,
                                  maintenant - std::chrono::duration_cast<WallTime::duration>(std::chrono::duration<double>(im.depuis)),
                                  {}, std::nullopt};
    panneaux.emplace_back(foyer, std::move(o));
  }
  for (std::size_t i = 0; i < panneaux.size(); ++i) {
    const NuveloPanneau& p = panneaux[i];
    // The builder refers to the panel in place, which holds because the vector no longer grows and
    // the host ends with each pass.
    OffscreenHost host(
        [&p](BuildContext&) {
          return ZStack({ColorView(Color::black()), p.body().frame(480, 312)});
        },
        {480, 312}, 2, [] { return 0.0; }, [maintenant] { return maintenant; });
    const Bitmap& b = host.render();
    b.writePng((std::filesystem::path(dossier) / images[i].fichier).string());  // a failed write yields no file
  }
}

}  // namespace brim
