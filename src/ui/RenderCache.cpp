/*
 * Keeps the costly results of drawing for reuse: text layouts, symbol masks, drawn pictures and
 * blurred images. A lookup compares everything the result depends on, returns the stored result on
 * a match, and otherwise makes and stores it. The cache owns what it returns, and a later call
 * that evicts entries can free it, so callers use a result at once and do not destroy it. Layouts
 * and symbols are dropped all together when full, while pictures and blurred layers lose the least
 * recently used first. The key and blur buffers are shared between calls without a lock.
 */
#include "ui/RenderCache.h"

#include "ui/EmojiRuns.h"
#include "ui/Painter.h"
#include "ui/Path.h"
#include "ui/Symbols.h"

#include <cairo.h>
#include <librsvg/rsvg.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

namespace brim::ui {

namespace {

constexpr std::size_t kMaxLayouts = 1024;
constexpr std::size_t kMaxSymbols = 256;
// Blurred layers are large (a card at scale 2 is about a megabyte): a few
// artworks at a few sizes.
constexpr std::size_t kMaxBlurredLayers = 6;
// Text in the text font only: naming the emoji font in the same list lets
// common font configurations rank it first for the whole text, digits and
// spaces included. Emoji get the emoji font by range (emojiRuns).
constexpr const char* kTextFamily = "Inter";
// Pango tries the families in order, so the later names are fallbacks.
constexpr const char* kMonoFamilies = "Noto Sans Mono, Noto Mono, Inter";
constexpr const char* kEmojiFamily = "Noto Color Emoji";

// The number's exact bits: formatting it cost more than the layout lookup
// it keys, on every measure of every text.
void appendNumber(std::string& key, double v) {
  if (v == 0) v = 0;  // one key for -0 and +0
  // Each number takes nine bytes, the bar and eight of the double, so neighbouring fields cannot
  // run into each other.
  key.push_back('|');
  key.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// The caller frees the result. The family name is not copied by Pango, which is fine for these
// constants but would not be for a temporary string. Absolute sizes are in Pango units and do not
// depend on the resolution.
PangoFontDescription* describe(const Font& font, double scale) {
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family_static(d, font.monospaced ? kMonoFamilies : kTextFamily);
  pango_font_description_set_weight(d, PangoWeight(std::clamp(font.weight, 100, 1000)));
  pango_font_description_set_absolute_size(d, std::max(1.0, font.size * scale) * PANGO_SCALE);
  return d;
}

double logicalWidth(PangoLayout* l) {
  PangoRectangle logical;
  pango_layout_get_extents(l, nullptr, &logical);
  return double(logical.width) / PANGO_SCALE;
}

// A one-line text as it is shown: line and paragraph breaks and tabs become
// spaces (a CR LF pair one space), so that outside text with breaks keeps
// its single line and is cut with an ellipsis. None when nothing changes.
std::optional<std::string> asOneLine(std::string_view text) {
  // Testing single bytes is enough: in UTF-8 the lead bytes 0xC2 and 0xE2 never occur inside
  // another character.
  auto breakAt = [&](std::size_t i) -> std::size_t {  // the break's length at i, 0 if none
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\r') return i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
    if (c == '\n' || c == '\t' || c == '\v' || c == '\f') return 1;
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) return 2;  // NEL
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9))
      return 3;  // line and paragraph separators
    return 0;
  };
  std::optional<std::string> out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = breakAt(i);
    if (n == 0) {
      if (out) out->push_back(text[i]);
      ++i;
      continue;
    }
    // The copy starts at the first break, with the text before it, so ordinary text allocates
    // nothing. "a\r\nb" becomes "a b".
    if (!out) out.emplace(text.substr(0, i));
    out->push_back(' ');
    i += n;
  }
  return out;
}

// Box sizes of three box blurs whose sum approximates a Gaussian of sigma.
std::array<int, 3> boxesFor(double sigma) {
  // The widths must be odd so that a box is centred on its pixel. For sigma 2, ideal is 4.12, so
  // wl goes from 4 to 3 and wu is 5; mIdeal is 1.5, m rounds to 2, and the boxes are 3, 3 and 5.
  double ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
  int wl = int(std::floor(ideal));
  if (wl % 2 == 0) --wl;
  int wu = wl + 2;
  double mIdeal = (12 * sigma * sigma - 3 * wl * wl - 12 * wl - 9) / (-4.0 * wl - 4);
  int m = int(std::lround(mIdeal));
  std::array<int, 3> sizes{};
  for (int i = 0; i < 3; ++i) sizes[i] = std::max(1, i < m ? wl : wu);
  return sizes;
}

// One box pass along rows (stride between pixels `step`, between lines `line`).
void boxPass(const unsigned char* src, unsigned char* dst, int count, int length, int step, int line, int radius) {
  // A box of one pixel changes nothing, but the pixels must still reach dst, because the next pass
  // reads from there.
  if (radius <= 0) {
    for (int c = 0; c < count; ++c)
      for (int i = 0; i < length; ++i) std::memcpy(dst + c * line + i * step, src + c * line + i * step, 4);
    return;
  }
  int width = 2 * radius + 1;
  for (int c = 0; c < count; ++c) {
    const unsigned char* s = src + c * line;
    unsigned char* d = dst + c * line;
    int sum[4] = {0, 0, 0, 0};
    // Edges count as transparent.
    for (int i = 0; i <= radius && i < length; ++i)
      for (int k = 0; k < 4; ++k) sum[k] += s[i * step + k];
    for (int i = 0; i < length; ++i) {
      // Divides by the full width even near the edges, where fewer pixels were summed, so the
      // content fades out there. Adding half the width rounds to nearest.
      for (int k = 0; k < 4; ++k) d[i * step + k] = static_cast<unsigned char>((sum[k] + width / 2) / width);
      // The window slides by one pixel, adding one and dropping one, so the cost does not grow
      // with the radius. With radius 1, after pixel 0 it adds pixel 2 and drops nothing, as -1 is
      // outside.
      int add = i + radius + 1, sub = i - radius;
      if (add < length)
        for (int k = 0; k < 4; ++k) sum[k] += s[add * step + k];
      if (sub >= 0)
        for (int k = 0; k < 4; ++k) sum[k] -= s[sub * step + k];
    }
  }
}

}  // namespace

// Must run before Fontconfig first loads its configuration, as the variable is read then; so call
// it before the first RenderCache is used. A missing file leaves the environment as it was.
bool pinProjectFonts(const std::string& fontsConf) {
  if (!std::filesystem::exists(fontsConf)) return false;
  setenv("FONTCONFIG_FILE", fontsConf.c_str(), 1);
  return true;
}

RenderCache::RenderCache() {
  fontMap_.reset(pango_cairo_font_map_new());
  context_.reset(pango_font_map_create_context(fontMap_.get()));
  // Unhinted outlines and fractional positions: the same text lays out the
  // same at every scale, and renders repeat exactly.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(context_.get(), options);
  cairo_font_options_destroy(options);
  // At 72 dots per inch one point is one unit, which agrees with the absolute sizes describe()
  // sets.
  pango_cairo_context_set_resolution(context_.get(), 72);
  pango_context_set_round_glyph_positions(context_.get(), FALSE);
  // Lookups rebuild their key in this one buffer, so most need no allocation.
  key_.reserve(256);
}

RenderCache::~RenderCache() {
  layouts_.clear();
  // Surfaces are held as raw pointers and need an explicit destroy; the layouts are released by
  // their owning pointers.
  for (auto& [k, s] : symbols_) cairo_surface_destroy(s);
  pictures_.clear();
  for (auto& p : pictureOrder_) cairo_surface_destroy(p.surface);
  for (auto& b : blurred_) cairo_surface_destroy(b.surface);
}

RenderCache& RenderCache::main() {
  static RenderCache cache;
  return cache;
}

// The returned layout stays owned by the cache and is valid until a later miss empties the full
// map.
PangoLayout* RenderCache::layout(std::string_view text, const TextStyle& style, double maxWidth) {
  const Font& f = style.font;
  key_.assign(text);
  // Ends the text, so that its last characters are not read as part of the numbers.
  key_.push_back('\0');
  appendNumber(key_, f.size);
  appendNumber(key_, f.weight);
  // One bit for each flag: rounded and monospaced together give 5.
  appendNumber(key_, (f.rounded ? 1 : 0) + (f.monospacedDigits ? 2 : 0) + (f.monospaced ? 4 : 0));
  appendNumber(key_, style.lineLimit);
  appendNumber(key_, style.minimumScale);
  appendNumber(key_, int(style.alignment) + (style.underline ? 8 : 0));
  appendNumber(key_, style.tracking);
  appendNumber(key_, int(style.truncation));
  // Infinite and NaN widths share the key -1, as both leave the text unbounded.
  appendNumber(key_, std::isfinite(maxWidth) ? maxWidth : -1);
  if (auto it = layouts_.find(key_); it != layouts_.end()) return it->second.get();
  if (layouts_.size() >= kMaxLayouts) layouts_.clear();

  std::optional<std::string> oneLine = style.lineLimit == 1 ? asOneLine(text) : std::nullopt;
  // From here text views oneLine, which therefore has to live until the layout is built. The emoji
  // ranges below are byte offsets into this replaced text, the same text Pango holds.
  if (oneLine) text = *oneLine;
  GObjectPtr<PangoLayout> owned(pango_layout_new(context_.get()));
  PangoLayout* l = owned.get();
  // Outside text only ever goes in as plain text, never as markup.
  pango_layout_set_text(l, text.data(), int(text.size()));
  std::vector<ByteRange> emoji = emojiRuns(text);
  const bool tracked = std::isfinite(style.tracking) && style.tracking != 0;
  if (f.monospacedDigits || style.underline || !emoji.empty() || tracked) {
    PangoAttrList* attrs = pango_attr_list_new();
    if (f.monospacedDigits) pango_attr_list_insert(attrs, pango_attr_font_features_new("tnum"));
    if (style.underline) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    // Letter spacing is in Pango units: a tracking of 0.5 becomes 512.
    if (tracked) pango_attr_list_insert(attrs, pango_attr_letter_spacing_new(int(std::clamp(style.tracking, -100.0, 100.0) * PANGO_SCALE)));
    for (const ByteRange& run : emoji) {
      PangoAttribute* family = pango_attr_family_new(kEmojiFamily);
      family->start_index = guint(run.begin);
      family->end_index = guint(run.end);
      // The list takes ownership of the attribute, so it is not freed here. The layout takes its
      // own reference to the list, hence the unref below.
      pango_attr_list_insert(attrs, family);
    }
    pango_layout_set_attributes(l, attrs);
    pango_attr_list_unref(attrs);
  }
  pango_layout_set_alignment(l, style.alignment == TextAlignment::center     ? PANGO_ALIGN_CENTER
                                : style.alignment == TextAlignment::trailing ? PANGO_ALIGN_RIGHT
                                                                             : PANGO_ALIGN_LEFT);
  PangoFontDescription* d = describe(f, 1);
  pango_layout_set_font_description(l, d);
  pango_font_description_free(d);
  bool bounded = std::isfinite(maxWidth) && maxWidth >= 0;
  if (style.lineLimit == 1) {
    double natural = logicalWidth(l);
    if (bounded && natural > maxWidth) {
      // Shrinks just enough to fit, but not below the minimum scale. A text 200 wide in 150 gets
      // 0.75 with a minimum of 0.5; with a minimum of 0.9 it stays about 180 wide and is cut
      // below.
      double scale = std::max(std::clamp(style.minimumScale, 0.01, 1.0), maxWidth / natural);
      if (scale < 1) {
        PangoFontDescription* shrunk = describe(f, scale);
        pango_layout_set_font_description(l, shrunk);
        pango_font_description_free(shrunk);
      }
      // Measured again because the minimum scale, or the smallest size in describe(), can leave
      // the text too wide. A text that fits gets no width and keeps its natural one.
      if (logicalWidth(l) > maxWidth) {
        pango_layout_set_width(l, int(maxWidth * PANGO_SCALE));
        pango_layout_set_ellipsize(l, style.truncation == Truncation::middle ? PANGO_ELLIPSIZE_MIDDLE : PANGO_ELLIPSIZE_END);
      }
    }
  } else if (bounded) {
    pango_layout_set_width(l, int(maxWidth * PANGO_SCALE));
    // Breaks between words, and inside a word only when it does not fit on a line.
    pango_layout_set_wrap(l, PANGO_WRAP_WORD_CHAR);
    if (style.lineLimit > 1) {
      // Pango reads a negative height as a number of lines per paragraph, and applies it only when
      // ellipsizing is on.
      pango_layout_set_height(l, -style.lineLimit);
      pango_layout_set_ellipsize(l, PANGO_ELLIPSIZE_END);
    }
  }
  layouts_.emplace(key_, std::move(owned));
  return l;
}

// Asks the same two sources as symbolMask() without rendering. A known symbol can still give no
// mask, if its file fails to load or the size is out of range.
bool RenderCache::knowsSymbol(std::string_view name) {
  return symbols::ownPath(name).has_value() || symbols::adwaitaFile(name).has_value();
}

// Returns null for a side outside 1 to 4096, an unknown name or an unreadable file. Failures are
// not stored, so the next call tries again.
cairo_surface_t* RenderCache::symbolMask(std::string_view name, int w, int h) {
  if (w <= 0 || h <= 0 || w > 4096 || h > 4096) return nullptr;
  key_.assign(name);
  appendNumber(key_, w);
  appendNumber(key_, h);
  if (auto it = symbols_.find(key_); it != symbols_.end()) return it->second;

  cairo_surface_t* mask = nullptr;
  if (auto own = symbols::ownPath(name)) {
    mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    cairo_t* cr = cairo_create(mask);
    // Own paths are drawn in a unit square, which this stretches to w × h pixels.
    cairo_scale(cr, w, h);
    if (symbols::fillsEvenOdd(name)) cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    own->apply(cr);
    cairo_fill(cr);
    cairo_destroy(cr);
  } else if (auto file = symbols::adwaitaFile(name)) {
    GObjectPtr<RsvgHandle> svg(rsvg_handle_new_from_file(file->c_str(), nullptr));
    if (!svg) return nullptr;
    mask = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(mask);
    RsvgRectangle viewport{0, 0, double(w), double(h)};
    rsvg_handle_render_document(svg.get(), cr, &viewport, nullptr);
    cairo_destroy(cr);
  } else {
    return nullptr;
  }
  cairo_surface_flush(mask);
  // Frees every mask handed out before, so no caller may keep one across calls.
  if (symbols_.size() >= kMaxSymbols) {
    for (auto& [k, s] : symbols_) cairo_surface_destroy(s);
    symbols_.clear();
  }
  symbols_.emplace(key_, mask);
  return mask;
}

cairo_surface_t* RenderCache::picture(std::string_view key, int w, int h, const std::function<void(cairo_t*)>& draw) {
  if (w <= 0 || h <= 0 || w > 4096 || h > 4096) return nullptr;
  key_.assign(key);
  appendNumber(key_, w);
  appendNumber(key_, h);
  if (auto it = pictures_.find(key_); it != pictures_.end()) {
    // Moves the entry to the front as the most recently used. Splicing keeps list iterators valid,
    // so the index needs no update.
    pictureOrder_.splice(pictureOrder_.begin(), pictureOrder_, it->second);
    it->second->drawnIn = round_;
    return it->second->surface;
  }
  // The drawing may use this cache (text layouts, symbols, pictures of its
  // own), which reuses key_.
  std::string full = key_;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  draw(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const std::size_t bytes = std::size_t(cairo_image_surface_get_stride(surface)) * std::size_t(h);
  // Runs after the drawing, which may itself have added pictures. A picture larger than the whole
  // budget is still kept, since the loop ends once the list is empty.
  while (!pictureOrder_.empty() && pictureBytes_ + bytes > kPictureBytes) {
    Picture& oldest = pictureOrder_.back();
    // The index entry goes first, while the key it is found by still exists in the list.
    pictures_.erase(oldest.key);
    pictureBytes_ -= oldest.bytes;
    cairo_surface_destroy(oldest.surface);
    pictureOrder_.pop_back();
  }
  pictureOrder_.push_front(Picture{std::move(full), surface, bytes, round_});
  pictures_.emplace(pictureOrder_.front().key, pictureOrder_.begin());
  pictureBytes_ += bytes;
  return surface;
}

// Starts a new round. Call this, draw what should stay, then call dropPicturesNotDrawnSinceMark();
// used entries carry the new round number and survive.
void RenderCache::markPictures() { ++round_; }

// Returns the bytes freed, from pictures and blurred layers together. Layouts and symbols are not
// touched.
std::size_t RenderCache::dropPicturesNotDrawnSinceMark() {
  std::size_t freed = 0;
  for (auto it = pictureOrder_.begin(); it != pictureOrder_.end();) {
    if (it->drawnIn == round_) {
      ++it;
      continue;
    }
    pictures_.erase(it->key);
    pictureBytes_ -= it->bytes;
    freed += it->bytes;
    cairo_surface_destroy(it->surface);
    it = pictureOrder_.erase(it);
  }
  std::erase_if(blurred_, [&](const BlurredLayer& b) {
    if (b.drawnIn == round_) return false;
    // The size has to be read before the surface is destroyed.
    freed += std::size_t(cairo_image_surface_get_stride(b.surface)) * std::size_t(cairo_image_surface_get_height(b.surface));
    cairo_surface_destroy(b.surface);
    return true;
  });
  return freed;
}

void RenderCache::blur(cairo_surface_t* image, double sigma) {
  // Written as a negated comparison so that a NaN sigma also returns here.
  if (!(sigma > 0.2) || cairo_surface_get_type(image) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(image) != CAIRO_FORMAT_ARGB32)
    return;
  cairo_surface_flush(image);
  int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
  int stride = cairo_image_surface_get_stride(image);
  unsigned char* data = cairo_image_surface_get_data(image);
  if (!data || w <= 0 || h <= 0) return;
  // Sigma is rounded to eighths of a pixel, so box sizes are worked out once per step: 2.3 gives
  // key 18, which means 2.25.
  int key = int(std::lround(std::min(sigma, 512.0) * 8));
  auto it = boxes_.find(key);
  if (it == boxes_.end()) it = boxes_.emplace(key, boxesFor(key / 8.0)).first;
  scratch_.resize(std::size_t(stride) * h);
  unsigned char* tmp = scratch_.data();
  // Each round goes from data to tmp and back, so the result ends in data. Cairo's colours are
  // premultiplied by alpha, so averaging all four channels alike leaves no dark fringes.
  for (int size : it->second) {
    int r = (size - 1) / 2;
    boxPass(data, tmp, h, w, 4, stride, r);  // rows
    // Swapping the two strides makes the same pass run down the columns.
    boxPass(tmp, data, w, h, stride, 4, r);  // columns
  }
  // Tells Cairo that the pixels were changed behind its back, the counterpart of the flush above.
  cairo_surface_mark_dirty(image);
}

cairo_surface_t* RenderCache::blurredLayer(const Image& image, int w, int h, ContentMode mode, double cornerPixels,
                                          double sigmaPixels, int pad) {
  if (!image.valid() || w <= 0 || h <= 0 || pad < 0 || w + 2 * pad > 4096 || h + 2 * pad > 4096) return nullptr;
  for (auto it = blurred_.begin(); it != blurred_.end(); ++it) {
    // Images match by surface, not by their pixels, and sizes and sigma must be exactly equal.
    if (it->image.surface() == image.surface() && it->w == w && it->h == h && it->mode == mode &&
        it->corner == cornerPixels && it->sigma == sigmaPixels && it->pad == pad) {
      // Brings the hit to the front and keeps the order of the others: A, B, C with a hit on C
      // becomes C, A, B.
      std::rotate(blurred_.begin(), it, it + 1);
      blurred_.front().drawnIn = round_;
      return blurred_.front().surface;
    }
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w + 2 * pad, h + 2 * pad);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  {
    cairo_t* cr = cairo_create(surface);
    Painter inner(cr, *this);
    // The pad leaves a transparent margin for the blur to spread into. Corners are cut before
    // blurring, so their edges soften too.
    inner.image(image, Rect{double(pad), double(pad), double(w), double(h)}, mode, cornerPixels);
    cairo_destroy(cr);
  }
  blur(surface, sigmaPixels);
  // Counts the blurs really made; hits return earlier.
  ++blurredLayersMade_;
  if (blurred_.size() >= kMaxBlurredLayers) {
    cairo_surface_destroy(blurred_.back().surface);
    blurred_.pop_back();
  }
  blurred_.insert(blurred_.begin(), BlurredLayer{image, w, h, mode, cornerPixels, sigmaPixels, pad, surface, round_});
  return surface;
}

}  // namespace brim::ui
