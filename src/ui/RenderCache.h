#pragma once
// What the painter keeps between frames so that drawing a frame allocates
// little: Pango's font map and context, laid-out texts, symbol masks at the
// sizes they were drawn, and the blur's scratch buffer and box sizes.
//
// Main thread only.
#include "base/GlibHandles.h"
#include "ui/Image.h"
#include "ui/Text.h"

#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo cairo_t;
typedef struct _PangoLayout PangoLayout;
typedef struct _PangoContext PangoContext;
typedef struct _PangoFontMap PangoFontMap;

namespace brim::ui {

class Path;

class RenderCache {
 public:
  RenderCache();
  ~RenderCache();
  RenderCache(const RenderCache&) = delete;
  RenderCache& operator=(const RenderCache&) = delete;

  // The main thread's cache.
  static RenderCache& main();

  // A layout of the text in the style, cut or wrapped at maxWidth (points).
  // A one-line style shows line breaks and tabs as spaces. Owned by the
  // cache; valid until the next call.
  PangoLayout* layout(std::string_view text, const TextStyle& style, double maxWidth);

  // The symbol's mask (alpha) at w × h device pixels, or null when the name
  // is unknown. Owned by the cache.
  cairo_surface_t* symbolMask(std::string_view name, int w, int h);
  static bool knowsSymbol(std::string_view name);

  // A drawing kept as an image of w × h device pixels under a key, drawn by
  // `draw` the first time (into a context whose units are device pixels).
  // The kept pictures hold at most kPictureBytes: past that, the ones drawn
  // longest ago go first. The image is valid until the next call.
  cairo_surface_t* picture(std::string_view key, int w, int h, const std::function<void(cairo_t*)>& draw);
  static constexpr std::size_t kPictureBytes = 16u << 20;
  std::size_t pictureBytes() const { return pictureBytes_; }
  std::size_t cachedPictures() const { return pictures_.size(); }

  // Another view shows: what is drawn from now on is what it needs.
  void markPictures();
  // Drops the pictures and blurred layers not drawn since the last mark
  // (those of the views left); they are drawn again when needed. Returns
  // the bytes freed.
  std::size_t dropPicturesNotDrawnSinceMark();

  // Blurs an ARGB32 image surface in place (three box passes per axis).
  void blur(cairo_surface_t* image, double sigmaPixels);

  // The image drawn into w × h device pixels (by `mode`, clipped to corners
  // of cornerPixels) and blurred by sigmaPixels, on a layer grown by `pad`
  // pixels on each side for what the blur spreads. Kept under the image's
  // identity and those numbers, so drawing it again is one paint; the last
  // few are kept. An entry holds its image, so no other image can take its
  // identity while it lives. Images are never changed once made. Owned by
  // the cache; null for sizes out of range.
  cairo_surface_t* blurredLayer(const Image& image, int w, int h, ContentMode mode, double cornerPixels,
                                double sigmaPixels, int pad);
  // How many blurred layers were made so far (each one blur).
  std::size_t blurredLayersMade() const { return blurredLayersMade_; }
  // How many pictures were resampled once for a place a fraction of a
  // pixel off the grid (see Painter::cached).
  std::size_t resampledCopiesMade() const { return resampledCopiesMade_; }
  void countResampledCopy() { ++resampledCopiesMade_; }

  std::size_t cachedLayouts() const { return layouts_.size(); }
  // Hears each text a painter over this cache draws: tests count what a
  // frame draws again.
  std::function<void(std::string_view)> textDrawn;

 private:
  GObjectPtr<PangoFontMap> fontMap_;
  GObjectPtr<PangoContext> context_;
  std::string key_;  // reused for lookups
  std::unordered_map<std::string, GObjectPtr<PangoLayout>> layouts_;
  std::unordered_map<std::string, cairo_surface_t*> symbols_;
  struct Picture {
    std::string key;
    cairo_surface_t* surface;
    std::size_t bytes;
    std::uint64_t drawnIn;  // the mark's round it was last drawn in
  };
  std::list<Picture> pictureOrder_;  // most recently drawn first
  std::unordered_map<std::string_view, std::list<Picture>::iterator> pictures_;  // keys owned by the list
  std::size_t pictureBytes_ = 0;
  std::uint64_t round_ = 0;
  std::map<int, std::array<int, 3>> boxes_;
  struct BlurredLayer {
    Image image;
    int w, h;
    ContentMode mode;
    double corner, sigma;
    int pad;
    cairo_surface_t* surface;
    std::uint64_t drawnIn;
  };
  std::vector<BlurredLayer> blurred_;  // most recently used first
  std::size_t blurredLayersMade_ = 0;
  std::size_t resampledCopiesMade_ = 0;
  std::vector<unsigned char> scratch_;
};

// Points to the project's font configuration (Inter and Noto Color Emoji
// only) so that renders repeat exactly. Call before the first text is laid
// out; returns false when the file is missing.
bool pinProjectFonts(const std::string& fontsConf);

}  // namespace brim::ui
