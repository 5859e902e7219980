#pragma once
// The current track's cover as drawn by the wings and the player: converted
// to an image once per cover, and the rounded view of it (a faint tile
// without a cover). Main thread only.
#include "system/ArtworkImage.h"
#include "ui/Image.h"
#include "ui/View.h"

#include <memory>
#include <optional>

namespace brim {

class CoverArt {
 public:
  // The image of `art`, converted only when the cover changed.
  const std::optional<ui::Image>& image(const std::shared_ptr<const ArtworkImage>& art);

  static ui::View view(const std::optional<ui::Image>& image, double size, double radius);

 private:
  std::shared_ptr<const ArtworkImage> source_;
  std::optional<ui::Image> image_;
};

}  // namespace brim
