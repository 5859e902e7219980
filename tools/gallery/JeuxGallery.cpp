/*
 * Renders the garden and kitchen samples to PNG through renderView, all with one constant date.
 * Each picture is tried even after a failure, and the result is false if one failed.
 */
#include "JeuxGallery.h"

#include "GalleryOutput.h"
#include "pet/games/InteractifApercu.h"
#include "ui/OffscreenHost.h"

#include <string>

namespace brim {

using namespace ui;

using gallery::write;

bool writeJeuxGallery(const std::filesystem::path& root) {
  const std::filesystem::path dir = gallery::folder(root, "jeux");
  // A fixed date: the swaying and flickering parts come out the same each run.
  const WallTime date = kReferenceDate + std::chrono::seconds(800000000);
  bool ok = write(renderView(InteractifApercu::vue(444, 182, 168), {464, 572}, 2, date), dir, "apercu");
  ok &= write(renderView(InteractifApercu::jardin(444, 182).body(), {444, 182}, 2, date), dir, "jardin");
  const std::vector<std::string> ids = {"carotte", "oeuf", "lait"};
  for (std::size_t n = 0; n <= 3; ++n) {
    // Takes the first n names: none for 0, carotte and oeuf for 2. The loop's limit of 3 must not
    // exceed the size of ids.
    const std::vector<std::string> pot(ids.begin(), ids.begin() + std::ptrdiff_t(n));
    ok &= write(renderView(InteractifApercu::cuisine(444, 168, pot).body(), {444, 168}, 2, date), dir, "cuisine-" + std::to_string(n));
  }
  return ok;
}

}  // namespace brim
