#pragma once
// The painter: immediate-mode drawing over Cairo with the verbs views use.
//
// Transforms, clips and groups are RAII scopes. A scope whose transform is
// degenerate (a zero or non-finite scale) skips everything drawn inside it
// instead of handing Cairo a singular matrix, which would leave the context
// in an error state for the rest of the frame.
//
// Main thread only (it shares the RenderCache of the main thread).
#include "base/Geometry.h"
#include "ui/Color.h"
#include "ui/Image.h"
#include "ui/Path.h"
#include "ui/Text.h"

#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

typedef struct _cairo cairo_t;

namespace brim::ui {

class RenderCache;

struct GradientStop {
  double location = 0;
  Color color = {};
};
struct LinearGradient {
  std::vector<GradientStop> stops = {};
  Point start = {}, end = {};
  // Evenly spaced stops, as views list colours.
  static LinearGradient even(std::vector<Color> colors, Point start, Point end);
};
struct RadialGradient {
  std::vector<GradientStop> stops = {};
  Point centre = {};
  double startRadius = 0, endRadius = 0;
};
using Paint = std::variant<Color, LinearGradient, RadialGradient>;

enum class LineCap { butt, round, square };
enum class StrokePlacement { centred, inside };
struct StrokeStyle {
  double width = 1;
  LineCap cap = LineCap::butt;
  StrokePlacement placement = StrokePlacement::centred;
  std::vector<double> dash = {};
};

// A 3-D rotation axis (x, y, z), as views give it.
struct Axis3D {
  double x = 0, y = 1, z = 0;
};

class Painter {
 public:
  // cr's transform maps points to device pixels (the host sets the scale).
  explicit Painter(cairo_t* cr);
  Painter(cairo_t* cr, RenderCache& cache);
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;

  class [[nodiscard]] Scope {
   public:
    Scope(Scope&& o) noexcept;
    Scope& operator=(Scope&&) = delete;
    ~Scope();
    // False when the scope skips its content.
    explicit operator bool() const { return !std::holds_alternative<Skipped>(kind_); }

   private:
    friend class Painter;
    // What closing the scope does, with what it needs.
    struct None {};
    struct Saved {};
    struct Skipped {};
    struct Opacity {
      double alpha;
    };
    struct Layer {};
    struct Blur {
      double radius;
    };
    struct Brightness {
      double amount;
    };
    struct Saturation {
      double amount;
    };
    struct Shadow {
      Color color;
      double radius;
      Point offset;
    };
    struct Rotation3D {
      double radians;
      Axis3D axis;  // unit length
      Point anchor;
      double perspective;
      double extent;  // the bounds' larger side
    };
    using Kind = std::variant<None, Saved, Skipped, Opacity, Layer, Blur, Brightness, Saturation, Shadow, Rotation3D>;
    Scope(Painter* p, Kind k) : painter_(p), kind_(std::move(k)) {}
    Painter* painter_;
    Kind kind_;
  };

  // Transforms (each about an anchor point in the current space).
  Scope translate(double dx, double dy);
  Scope rotate(double radians, Point anchor = {});
  Scope scale(double sx, double sy, Point anchor = {});
  Scope mirror(Point anchor = {});  // left-right
  // Everything drawn inside is clipped to the path.
  Scope clip(const Path& path);
  // Group opacity: the content is composed first, then faded as one.
  Scope opacity(double alpha);
  // An isolated group in which erase() cuts holes (destination-out).
  Scope layer();
  // Gaussian-like blur of the content.
  Scope blur(double radius);
  // Adds `amount` (-1…1) to every colour component of the content, in
  // proportion to its coverage: transparent pixels stay transparent.
  Scope brightness(double amount);
  // Moves the content's colours towards their grey of the same luminance:
  // 0 is fully grey, 1 leaves them as they are (clamped to 0…1).
  Scope saturation(double amount);
  // A coloured drop shadow of the content, then the content.
  Scope shadow(Color color, double radius, Point offset = {});
  // Rotates the content of a view's bounds in 3-D about an axis through the
  // anchor, seen in perspective (1: the camera at the bounds' larger side).
  Scope rotation3D(double radians, Axis3D axis, Rect bounds, UnitPoint anchor = UnitPoint::center(),
                   double perspective = 1);

  void fill(const Path& path, const Paint& paint);
  void stroke(const Path& path, const Paint& paint, double width, LineCap cap = LineCap::butt);
  void stroke(const Path& path, const Paint& paint, const StrokeStyle& style);
  void erase(const Path& path);
  // Fills the whole clip.
  void paint(const Paint& paint);

  // Text with its box's anchor placed at `at`. Wraps or cuts at maxWidth.
  void text(std::string_view str, const TextStyle& style, Point at, UnitPoint anchor = UnitPoint::topLeading(),
            double maxWidth = kUnbounded);
  // Text placed in a rectangle by an alignment.
  void textIn(std::string_view str, const TextStyle& style, Rect box, UnitPoint alignment);
  Size measureText(std::string_view str, const TextStyle& style, double maxWidth = kUnbounded);

  void image(const Image& image, Rect dst, ContentMode mode = ContentMode::fill, double cornerRadius = 0,
             CornerStyle corners = CornerStyle::continuous);
  // The image filled (or fitted…) into dst, clipped to the corner radius and
  // blurred by `radius`, spreading up to 3 × radius beyond dst. The blurred
  // pixels are made once per image, device size and radius and kept, so
  // drawing it again (bars redrawn over an artwork) does not blur again.
  void blurredImage(const Image& image, Rect dst, double radius, ContentMode mode = ContentMode::fill,
                    double cornerRadius = 0);
  // A symbol image by its published name, tinted, fitted in the rectangle.
  void symbol(std::string_view name, Rect box, const Paint& paint);

  // A drawing that depends only on its key (which names the drawing and its
  // box), drawn once into an image at the current device scale and reused
  // (glows, backdrops), laid down at `opacity` without a layer of its own.
  void cached(std::string_view key, Rect box, const std::function<void(Painter&)>& draw, double opacity = 1);

  bool skipping() const { return skip_ > 0; }
  cairo_t* cairo() const { return cr_; }
  RenderCache& cache() const { return cache_; }

 private:
  void end(Scope& s);
  void end(const Scope::None&) {}
  void end(const Scope::Saved&);
  void end(const Scope::Skipped&);
  void end(const Scope::Opacity& s);
  void end(const Scope::Layer&);
  void end(const Scope::Blur& s);
  void end(const Scope::Brightness& s);
  void end(const Scope::Saturation& s);
  void end(const Scope::Shadow& s);
  void end(const Scope::Rotation3D& s);
  void setSource(const Paint& paint);
  Scope saved();

  cairo_t* cr_;
  RenderCache& cache_;
  int skip_ = 0;
};

}  // namespace brim::ui
