#include "pet/figure/BedView.h"

#include "pet/figure/Boule.h"
#include "ui/Animation.h"
#include "ui/Painter.h"
#include "ui/RenderCache.h"
#include "ui/ViewHost.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <string_view>

#include <cairo.h>
#include <pango/pango.h>

namespace brim {

using namespace ui;

namespace {

constexpr Color kLightWood = Color::rgb(0.80, 0.64, 0.50);
constexpr Color kDarkWood = Color::rgb(0.66, 0.50, 0.38);
constexpr Color kPillow = Color::rgb(0.95, 0.95, 0.97);
constexpr Color kBlanketBottom = Color::rgb(0.27, 0.60, 0.57);

constexpr double kBreathHalf = 2.6;
constexpr double kLetterCycle = 2.4;
constexpr double kLetterDelay = 0.8;
// The letters are the bed's fastest motion: its frames come about as often
// as a letter moves one device pixel on its way, never faster than 30 a
// second nor slower than 4.
constexpr double kFastest = 1.0 / 30, kSlowest = 0.25;
// A letter's way, in sizes: 0.08 to the right and 0.16 up.
const double kLetterWay = std::hypot(0.08, 0.16);
// A letter this far on its way has faded out: it draws nothing.
constexpr double kLetterGone = 0.999;

bool drawable(double size) { return std::isfinite(size) && size > 0; }

// A kept picture's key: its name and the numbers it depends on, written
// shortest (a frame asks for its pictures by key; formatting them with
// printf cost more than laying the letters down).
struct PictureKey {
  PictureKey(std::string_view name, std::initializer_list<double> numbers) {
    char* out = std::copy_n(name.begin(), std::min(name.size(), sizeof text_), text_);
    char* const end = text_ + sizeof text_;
    for (double n : numbers) {
      if (out == end) break;
      *out++ = '|';
      out = std::to_chars(out, end, n).ptr;
    }
    size_ = std::size_t(out - text_);
  }
  operator std::string_view() const { return {text_, size_}; }

 private:
  char text_[160];
  std::size_t size_ = 0;
};

}  // namespace

Size BedView::frameSize(double size) {
  if (!drawable(size)) return {};
  return {size, 0.75 * size};
}

double BedView::blanketScale(double t) {
  if (!(t > 0) || !std::isfinite(t)) return 0.97;
  double cycles = t / kBreathHalf, whole = std::floor(cycles), f = cycles - whole;
  if (std::fmod(whole, 2.0) == 1.0) f = 1 - f;
  return 0.97 + (1.06 - 0.97) * ease(Curve::easeInOut, f);
}

double BedView::blanketShown(double size, double scale, double t) {
  const double scaled = blanketScale(t);
  const double travel = 0.17 * size * scale;  // device pixels of the top per unit of scale
  if (!(travel > 0) || !std::isfinite(travel)) return scaled;
  return 0.97 + std::round((scaled - 0.97) * travel) / travel;
}

double BedView::frameInterval(double size, double scale) {
  const double pixels = kLetterWay * size * scale;
  if (!(pixels > 0) || !std::isfinite(pixels)) return kSlowest;
  return std::clamp(kLetterCycle / pixels, kFastest, kSlowest);
}

double BedView::letterProgress(int i, double t) {
  double u = t - kLetterDelay * i;
  if (!(u > 0) || !std::isfinite(u)) return 0;
  return ease(Curve::easeOut, std::fmod(u, kLetterCycle) / kLetterCycle);
}

namespace {

// The layout speaks from the frame's bottom-left corner, y up, in units of
// S: a box of w × h with its bottom-left corner at (x, y).
Rect box(double S, double x, double y, double w, double h) { return Rect{x * S, 0.75 * S - (y + h) * S, w * S, h * S}; }

// Letter i's glyph, and the point its line box's bottom-left corner is set
// at, progress f of its way.
TextStyle letterStyle(double S, int i) { return {Font::system(S * (0.10 + 0.03 * i), Font::heavy).withRounded(), Color::white(0.9)}; }
Point letterCorner(double S, int i, double f) {
  const Rect at = box(S, 0.36 + 0.08 * i + 0.08 * f, 0.50 + 0.10 * i + 0.16 * f, 0, 0);
  return {at.x, at.maxY()};
}

}  // namespace

Rect BedView::blanketReach() const {
  // The blanket at its tallest, with a point for the edges' antialiasing.
  const Rect b = box(size_, 0.15, 0.15, 0.74, 0.17);
  const double top = b.maxY() - 1.06 * b.height;
  return Rect{b.x, top, b.width, b.maxY() - top}.grownBy(1);
}

Rect BedView::letterArea(RenderCache& cache, int i, double f) const {
  const double S = size_;
  // The glyph's ink, not its line box: a "z" fills the lower half of its
  // line, and the box's upper half reached the tab bar above the bed (its
  // icons were drawn again at every frame).
  PangoRectangle ink, logical;
  pango_layout_get_extents(cache.layout("z", letterStyle(S, i), kUnbounded), &ink, &logical);
  // The text is set by its line box's bottom-left corner (see Painter::text).
  const Point corner = letterCorner(S, i, f);
  const double x = corner.x + double(ink.x - logical.x) / PANGO_SCALE;
  const double y = corner.y - double(logical.height) / PANGO_SCALE + double(ink.y - logical.y) / PANGO_SCALE;
  // The shadow's blur (1 point) fades out within 3 points of the ink.
  return Rect{x, y, double(ink.width) / PANGO_SCALE, double(ink.height) / PANGO_SCALE}.grownBy(3);
}

void BedView::drawStill(Painter& p) const {
  const double S = size_;
  for (double x : {0.08, 0.86}) p.fill(Path::capsule(box(S, x, 0, 0.06, 0.12)), kDarkWood);
  p.fill(Path::roundedRect(box(S, 0.03, 0.07, 0.94, 0.10), 0.04 * S), kLightWood);
  p.fill(Path::roundedRect(box(S, 0.03, 0.07, 0.10, 0.42), 0.05 * S), kLightWood);
  p.fill(Path::roundedRect(box(S, 0.89, 0.07, 0.08, 0.27), 0.05 * S), kLightWood);
  p.fill(Path::roundedRect(box(S, 0.12, 0.16, 0.78, 0.08), 0.04 * S), Color::white());
  p.fill(Path::ellipse(box(S, 0.13, 0.21, 0.24, 0.12)), kPillow);

  // The sleeper, placed by its frame's bottom-left corner.
  const Boule sleeper{.mood = Boule::Mood::sleepy, .size = 0.34 * S, .shadow = false, .tilt = -10, .plain = true};
  const Size f = sleeper.frame();
  const Rect figure = box(S, 0.07, 0.27, f.width / S, f.height / S);
  sleeper.draw(p, {figure.midX(), figure.midY()}, sleeper.still());
}

void BedView::drawStillKept(Painter& p) const {
  // Kept as a picture on the device's pixel grid: where the frame falls
  // between two pixels (in eighths) is part of its key, so the picture is
  // copied pixel for pixel, never resampled. A turned or stretched bed
  // (a transition) is drawn as it is.
  cairo_t* cr = p.cairo();
  double scale = 1, turn = 0, shear = 0, tall = 1;
  cairo_user_to_device_distance(cr, &scale, &turn);
  cairo_user_to_device_distance(cr, &shear, &tall);
  if (p.skipping() || turn != 0 || shear != 0 || scale != tall || !(scale > 0)) {
    drawStill(p);
    return;
  }
  double ox = 0, oy = 0;
  cairo_user_to_device(cr, &ox, &oy);
  if (!std::isfinite(ox) || !std::isfinite(oy)) return;
  const double fx = std::round((ox - std::floor(ox)) * 8) / 8, fy = std::round((oy - std::floor(oy)) * 8) / 8;
  const Size f = frame();
  const Rect area = Rect{0, 0, f.width, f.height}.grownBy(1);
  // The picture's top-left device pixel, and its size.
  const double px = std::floor(area.x * scale + fx), py = std::floor(area.y * scale + fy);
  const int w = int(std::ceil(area.maxX() * scale + fx - px)), h = int(std::ceil(area.maxY() * scale + fy - py));
  const PictureKey key("bed.still", {size_, scale, fx, fy});
  cairo_surface_t* picture = p.cache().picture(key, w, h, [&](cairo_t* g) {
    cairo_translate(g, fx - px, fy - py);
    cairo_scale(g, scale, scale);
    Painter inner(g, p.cache());
    drawStill(inner);
  });
  if (!picture) return;
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_set_source_surface(cr, picture, std::floor(ox) + px, std::floor(oy) + py);
  cairo_paint(cr);
  cairo_restore(cr);
}

namespace {

// Device pixels a point, vertically, where the painter draws now.
double deviceScale(Painter& p) {
  double x = 0, y = 1;
  cairo_user_to_device_distance(p.cairo(), &x, &y);
  return std::hypot(x, y);
}

}  // namespace

void BedView::drawBlanket(Painter& p, double t) const {
  const double S = size_;
  const double scale = blanketShown(S, deviceScale(p), t);
  const Rect blanket = box(S, 0.15, 0.15, 0.74, 0.17);
  auto breathe = p.scale(1, scale, {blanket.midX(), blanket.maxY()});
  p.fill(Path::roundedRect(blanket, 0.07 * S, CornerStyle::continuous),
         LinearGradient::even({Boule::scrub, kBlanketBottom}, {0, blanket.minY()}, {0, blanket.maxY()}));
  p.fill(Path::capsule({blanket.x + 0.01 * S, blanket.y, blanket.width - 0.02 * S, 0.045 * S}), Color::white());
}

void BedView::drawLetter(Painter& p, int i, double t) const {
  const double f = letterProgress(i, t);
  if (f >= kLetterGone) return;
  drawLetterIn(p, i, f, letterArea(p.cache(), i, f));
}

void BedView::drawLetterIn(Painter& p, int i, double f, const Rect& area) const {
  const double S = size_;
  // The letter with its shadow (whose blur stays 1 point at every size)
  // is the same picture all along its way: drawn once, then moved and faded.
  // Laid down at its opacity straight from the picture: a layer of its own
  // would be cleared and composited again at every frame.
  auto only = p.clip(Path::rect(area));
  p.cached(
      // The scale too: at another scale an area of another size can come
      // to the same pixels.
      PictureKey("bed.z", {double(i), S, deviceScale(p)}), area,
      [&](Painter& g) {
        auto shade = g.shadow(Color::black(0.4), 1);
        g.text("z", letterStyle(S, i), letterCorner(S, i, f), UnitPoint::bottomLeading());
      },
      1 - f);
}

void BedView::draw(Painter& p, Point origin, double t) const {
  if (!drawable(size_)) return;
  auto at = p.translate(origin.x, origin.y);
  drawStill(p);
  drawBlanket(p, t);
  for (int i = 0; i < 3; ++i) drawLetter(p, i, t);
}

View BedView::body() const {
  const BedView self = *this;
  const Size f = frame();
  if (!drawable(size_)) return Spacer(0).frame(f.width, f.height).tag("lit");
  return Component([self, f](BuildContext& ctx) {
           double& shownAt = ctx.state<double>("lit", NAN);
           if (std::isnan(shownAt)) shownAt = ctx.now();
           const double from = shownAt;
           const double interval = frameInterval(self.size_, ctx.host().scale());
           // The bed and the sleeper never change: a canvas of their own,
           // a picture copied again only where the blanket or a letter moved
           // over it. The blanket and each letter move by themselves, each
           // over the little it covers, all at the one pace: their frames
           // cost neither a build of what holds the bed nor a repaint beyond
           // them.
           std::vector<View> parts;
           parts.reserve(5);
           parts.push_back(Canvas("bed", 1, [self](Painter& p, Size, WallTime) { self.drawStillKept(p); }).frame(f.width, f.height));
           // Every part shows the bed at the ticks of one pace counted from
           // when it came on screen, so that their frames coincide, and
           // wakes only at the ticks where it shows something else: the
           // blanket when its top moved a device pixel, a letter while it
           // rises.
           const double scale = ctx.host().scale();
           // A host that wakes a hair before a tick (as it asks canvases due by then) shows that tick.
           // Each tick's time is reckoned from its number alone, so that all
           // the parts fall due at the very same instant (adding intervals
           // to a tick's time lands a hair off, which woke the host twice).
           auto count = [from, interval](double now) { return std::floor((now - from + 1e-5) / interval); };
           auto tick = [from, interval, count](double now) { return from + count(now) * interval; };
           auto nextTick = [from, interval, count](const auto& look, double now) {
             const double m = count(now);
             const auto shown = look(from + m * interval);
             // Nothing moves for longer than a breath.
             const int n = int(std::ceil(2 * kBreathHalf / interval));
             for (int k = 1; k <= n; ++k)
               if (look(from + (m + k) * interval) != shown) return from + (m + k) * interval;
             return from + (m + n) * interval;
           };
           const Rect b = self.blanketReach();
           auto blanket = [S = self.size_, scale, from](double t) { return std::hash<double>{}(blanketShown(S, scale, t - from)); };
           parts.push_back(TickingCanvas({.interval = kFastest,
                                          .look = [blanket, tick](double now) { return blanket(tick(now)); },
                                          .draw =
                                              [self, b, from, tick](Painter& p, Size, double now) {
                                                auto at = p.translate(-b.x, -b.y);
                                                self.drawBlanket(p, tick(now) - from);
                                              },
                                          .next = [blanket, nextTick](double now) { return nextTick(blanket, now); }})
                               .frame(b.width, b.height)
                               .offset(b.x, b.y));
           for (int i = 0; i < 3; ++i) {
             // The letter's box moves straight from its rest to its risen
             // place: its way is the box over both.
             const Rect rest = self.letterArea(ctx.host().cache(), i, 0), risen = self.letterArea(ctx.host().cache(), i, 1);
             const Rect way{rest.x, risen.y, risen.maxX() - rest.x, rest.maxY() - risen.y};
             auto letter = [i, from](double t) {
               const double progress = letterProgress(i, t - from);
               return progress >= kLetterGone ? std::size_t(1) : std::hash<double>{}(progress);
             };
             // Where the letter draws at progress q: its box moves straight
             // with it, so a frame needs no measure of the glyph.
             auto areaAt = [rest, risen](double q) {
               return Rect{rest.x + q * (risen.x - rest.x), rest.y + q * (risen.y - rest.y), rest.width, rest.height};
             };
             parts.push_back(TickingCanvas({.interval = kFastest,
                                            .look = [letter, tick](double now) { return letter(tick(now)); },
                                            .reach =
                                                [i, from, way, areaAt, tick](double now) {
                                                  const Rect a = areaAt(letterProgress(i, tick(now) - from));
                                                  return Rect{a.x - way.x, a.y - way.y, a.width, a.height};
                                                },
                                            .draw =
                                                [self, i, way, from, areaAt, tick](Painter& p, Size, double now) {
                                                  const double q = letterProgress(i, tick(now) - from);
                                                  if (q >= kLetterGone) return;
                                                  auto at = p.translate(-way.x, -way.y);
                                                  self.drawLetterIn(p, i, q, areaAt(q));
                                                },
                                            .next = [letter, nextTick](double now) { return nextTick(letter, now); }})
                                 .frame(way.width, way.height)
                                 .offset(way.x, way.y));
           }
           return ZStack(std::move(parts), Alignment::topLeading());
         })
      .frame(f.width, f.height)
      .tag("lit");
}

}  // namespace brim
