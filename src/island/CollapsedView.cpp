// What the collapsed island shows without a banner: the volume or
// brightness overlay, the live activity in the wings beside the notch, the
// mascot peeking at a dragged file, or nothing.
#include "island/IslandView.h"
#include "island/VeyCharacter.h"
#include "island/Waveform.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cairo.h>

namespace brim {

using namespace ui;

namespace {

// A cover image as a premultiplied Cairo image.
std::optional<Image> toImage(const ArtworkImage& art) {
  GdkPixbuf* pb = art.pixbuf();
  const int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
  const int channels = gdk_pixbuf_get_n_channels(pb), rowstride = gdk_pixbuf_get_rowstride(pb);
  const bool alpha = gdk_pixbuf_get_has_alpha(pb);
  // The loop below reads one byte per channel, so other depths are refused, as are images with
  // fewer channels than colour, plus alpha if present, requires.
  if (w <= 0 || h <= 0 || gdk_pixbuf_get_bits_per_sample(pb) != 8 || channels < (alpha ? 4 : 3)) return std::nullopt;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return std::nullopt;
  }
  // Cairo requires a flush before its pixels are touched directly, and mark_dirty after, so that
  // it does not use stale content.
  cairo_surface_flush(s);
  const guchar* src = gdk_pixbuf_read_pixels(pb);
  unsigned char* dst = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < h; ++y) {
    // Each side has its own row stride, possibly with padding, so both row starts are computed
    // afresh.
    const guchar* in = src + std::size_t(y) * rowstride;
    auto* out = reinterpret_cast<std::uint32_t*>(dst + std::size_t(y) * stride);
    for (int x = 0; x < w; ++x, in += channels) {
      const unsigned a = alpha ? in[3] : 255;
      // Cairo expects colour already multiplied by alpha; the 127 rounds to nearest. With c 200
      // and a 128, (25600 + 127) / 255 gives 100.
      auto pre = [a](unsigned c) { return (c * a + 127) / 255; };
      // Written as one 32-bit word because ARGB32 is defined in native byte order, which makes
      // this right on either endianness.
      out[x] = (a << 24) | (pre(in[0]) << 16) | (pre(in[1]) << 8) | pre(in[2]);
    }
  }
  cairo_surface_mark_dirty(s);
  Image image = Image::fromSurface(s);
  cairo_surface_destroy(s);
  return image;
}

}  // namespace

const char* IslandView::volumeIcon(float level) {
  // The small threshold lets a level that is almost zero count as muted. A level of 0.5 passes the
  // first two tests and gets two waves.
  if (level <= 0.001f) return "speaker.slash.fill";
  if (level < 0.34f) return "speaker.wave.1.fill";
  if (level < 0.67f) return "speaker.wave.2.fill";
  return "speaker.wave.3.fill";
}

View IslandView::artwork(double size, double radius) {
  const auto& art = *data_.artwork;
  // The cover is converted only when it changes, not on each build. A failed conversion is
  // remembered too, so the placeholder stays without retrying.
  if (art != artSource_) {
    artSource_ = art;
    artImage_ = art ? toImage(*art) : std::nullopt;
  }
  if (artImage_)
    return ImageView(*artImage_, true, ContentMode::stretch, radius).frame(size, size).clipShape(Shape::roundedRect(radius, CornerStyle::continuous)).tag("artwork");
  return RoundedRectangle(radius, Color::white(0.08)).frame(size, size).tag("artwork.placeholder");
}

View IslandView::parlorinIcon() { return notifIcon(VeyNotif(VeyNotif::Source::parlorin, "", ""), 18); }

View IslandView::unreadBadge() {
  const int n = model_.parlorinBadge();
  const TextStyle style{Font::system(10.5, Font::heavy).withRounded().withMonospacedDigits(), Color::black(), 1, 1,
                        TextAlignment::center};
  return Text(n <= 99 ? std::to_string(n) : "99+", style)
      .padding(EdgeInsets::horizontal(5))
      .frame(FlexFrame{18, std::nullopt, 16, std::nullopt, Alignment::center()})
      .background(Capsule(accent()))
      .animation(Animation::springy(0.3, 0.75), n)
      .help("Messages non lus dans Parlorin")
      .tag("badge");
}

View IslandView::hudRow(double width) {
  const SystemObserver& obs = model_.sysObs;
  const bool volume = *obs.showVolumeHUD;
  double level = volume ? double(*obs.volume) : double(*obs.brightness);
  // Done before the clamp, which would let NaN through to the bar width.
  if (!std::isfinite(level)) level = 0;
  level = std::clamp(level, 0.0, 1.0);
  const char* symbol = volume ? volumeIcon(*obs.volume) : "sun.max.fill";
  // The bar takes what the symbol, the spacing and the padding leave.
  const double bar = std::max(0.0, width - 2 * 14 - 16 - 8);
  // Never narrower than its height of 5, so the capsule keeps its round ends even at level 0. Half
  // of a 148 bar is 74.
  View fill = Capsule(Color::white()).frame(std::max(5.0, bar * level), 5).tag("hud.fill");
  return HStack({Symbol(symbol, 11, Color::white()).accessibilityLabel(symbol).frame(16, std::nullopt).tag("hud.symbol"),
                 ZStack({Capsule(Color::white(0.16)).frame(bar, 5), fill}, Alignment::leading()).tag("hud.bar")},
                8)
      .padding(EdgeInsets::horizontal(14))
      .frame(width, std::nullopt)
      .animation(Animation::springy(0.32, 0.72), *obs.volume)
      .animation(Animation::springy(0.32, 0.72), *obs.brightness)
      .tag("hud");
}

View IslandView::hudView() {
  const double w = *model_.notchW, h = *model_.notchH;
  // The spacer covers the notch itself, which hides what is drawn there, so the row sits in the 30
  // points below it.
  return VStack({Spacer(0).frame(std::nullopt, h), hudRow(w).frame(std::nullopt, 30)}, 0).frame(w, h + 30);
}

View IslandView::collapsedView(BuildContext&) {
  const double w = *model_.notchW, h = *model_.notchH;
  // The order sets the priority: the overlay hides live activity, which in turn hides the peeking
  // mascot.
  if (hudActive()) return hudView();
  if (playing() || model_.parlorinBadge() > 0) {
    // Each wing chooses for itself: music with unread messages shows the cover and the badge,
    // music alone the cover and the equalizer, messages alone the icon and the badge.
    View left = playing() ? artwork(18, 5) : parlorinIcon();
    View right = model_.parlorinBadge() > 0 ? unreadBadge() : Waveform{accent(), true}.body().tag("equalizer");
    // The extra 56 gives 28 on each side; less the padding of 7, that leaves 21 for a cover or
    // icon of 18. The spacer keeps the notch width free between them.
    return HStack({left.tag("wing.left"), Spacer(w), right.tag("wing.right")}, 0)
        .padding(EdgeInsets::horizontal(7))
        .frame(w + 56, h)
        .tag("live");
  }
  if (*model_.dropHover)
    return HStack({Spacer(0), VeyCharacter(screens_, Mood::idle, accent(), 28, false).body().frame(28, 28).offset(0, 5).tag("peek"),
                   Spacer(0)},
                  0)
        .frame(w, h);
  // The empty state still takes up the notch's size, though it draws nothing.
  return ColorView(Color::clear()).frame(w, h);
}

}  // namespace brim
