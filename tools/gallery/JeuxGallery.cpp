#include "JeuxGallery.h"

#include "pet/games/InteractifApercu.h"
#include "ui/OffscreenHost.h"

#include <cstdio>
#include <string>

namespace brim {

using namespace ui;

namespace {
bool write(const Bitmap& b, const std::filesystem::path& dir, const std::string& name) {
  auto path = (dir / (name + ".png")).string();
  if (!b.writePng(path)) {
    std::fprintf(stderr, "brimlet-gallery: cannot write %s\n", path.c_str());
    return false;
  }
  std::printf("%s\n", path.c_str());
  return true;
}
}  // namespace

bool writeJeuxGallery(const std::filesystem::path& root) {
  const std::filesystem::path dir = root / "jeux";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // A fixed date: the swaying and flickering parts come out the same each run.
  const WallTime date = kReferenceDate + std::chrono::seconds(800000000);
  bool ok = write(renderView(InteractifApercu::vue(444, 182, 168), {464, 572}, 2, date), dir, "apercu");
  ok &= write(renderView(InteractifApercu::jardin(444, 182).body(), {444, 182}, 2, date), dir, "jardin");
  const std::vector<std::string> ids = {"carotte", "oeuf", "lait"};
  for (std::size_t n = 0; n <= 3; ++n) {
    const std::vector<std::string> pot(ids.begin(), ids.begin() + std::ptrdiff_t(n));
    ok &= write(renderView(InteractifApercu::cuisine(444, 168, pot).body(), {444, 168}, 2, date), dir, "cuisine-" + std::to_string(n));
  }
  return ok;
}

}  // namespace brim
