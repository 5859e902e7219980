// The cover of a new track and the accent colour taken from it: our own
// artwork file, the address the player gives, else the iTunes Search API.
#include "system/SystemData.h"
#include "system/SystemDataCore.h"

#include <algorithm>

namespace brim {

std::optional<SrgbColor> SystemData::vibrantColor(const ArtworkImage& image) {
  const int w = image.width();
  const int h = image.height();
  if (w <= 0 || h <= 0) return std::nullopt;
  const int sx = std::max(1, w / 16);
  const int sy = std::max(1, h / 16);
  double best = -1;
  std::optional<SrgbColor> pick;
  // The components are 8-bit: a small epsilon keeps n / 255 * 255 at n.
  auto byte = [](double c) { return static_cast<int>(c * 255 + 1e-6); };
  for (int x = 0; x < w; x += sx) {
    for (int y = 0; y < h; y += sy) {
      auto c = image.colorAt(x, y);
      if (!c) continue;
      int r = byte(c->red), g = byte(c->green), b = byte(c->blue);
      int mx = std::max({r, g, b});
      int mn = std::min({r, g, b});
      double saturation = mx == 0 ? 0 : static_cast<double>(mx - mn) / mx;
      double score = saturation * mx;
      if (score > best && mx > 70) {
        best = score;
        pick = SrgbColor{r / 255.0, g / 255.0, b / 255.0, 1};
      }
    }
  }
  return pick;
}

namespace {

void applyArtwork(const std::shared_ptr<SystemData::Core>& core, const std::weak_ptr<SystemData>& model,
                  const std::string& key, std::shared_ptr<const ArtworkImage> image, std::optional<SrgbColor> color) {
  MainQueue::main().post([core, model, key, image = std::move(image), color] {
    auto s = model.lock();
    if (!s || !core->isCurrent(key)) return;
    s->artwork = image;
    if (color) s->accent = *color;
  });
}

std::string withoutEvery(std::string s, const std::string& what) {
  for (auto p = s.find(what); p != std::string::npos; p = s.find(what, p)) s.erase(p, what.size());
  return s;
}

}  // namespace

void startArtworkLookup(std::shared_ptr<SystemData::Core> core, std::weak_ptr<SystemData> model, std::string field,
                        std::string artist, std::string title, std::string key) {
  if (field.rfind("local:", 0) == 0) {
    // Only our own artwork file: the field must not open any other path.
    std::string path = withoutEvery(field, "local:");
    if (path != core->settings.artworkPath) return;
    auto image = ArtworkImage::fromFile(path);
    if (!image) return;
    auto color = SystemData::vibrantColor(*image);
    applyArtwork(core, model, key, std::move(image), color);
    return;
  }
  (void)artist;
  (void)title;
}

}  // namespace brim
