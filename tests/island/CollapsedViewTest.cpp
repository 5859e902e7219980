/*
 * Drives the collapsed island through a test host and checks what it lays out and draws: the
 * volume and brightness overlay, the wings beside the notch, the unread badge and the peeking
 * mascot. A test writes to the model, lets settle play the change out, then reads frames, labels,
 * node counts and pixels of the returned bitmap. The table tests keep one host for all their rows,
 * so state carries over from row to row and a row has to set every input its layout depends on.
 * Transitions are caught by stepping single frames instead of settling.
 */
#include "IslandFixture.h"

#include "island/views/VolumeOverlay.h"
#include "TreeProbe.h"

#include <cairo.h>

using namespace brim;
using namespace brim::test;
using namespace brim::ui;

namespace {

using CollapsedView = IslandFixture;

MusicInfo track(bool playing = true) { return MusicInfo{playing, "Titre", "Artiste", "Music", std::nullopt, 10, 200}; }

TEST(VolumeIcon, Thresholds) {
  struct Case {
    float level;
    const char* symbol;
  };
  // The levels sit on both sides of each boundary: 0.001 still counts as silent while 0.0011 gets
  // the first wave, and 0.34 and 0.67 themselves belong to the higher step.
  const Case cases[] = {{0.0f, "speaker.slash.fill"},   {0.001f, "speaker.slash.fill"}, {0.0011f, "speaker.wave.1.fill"},
                        {0.3399f, "speaker.wave.1.fill"}, {0.34f, "speaker.wave.2.fill"}, {0.6699f, "speaker.wave.2.fill"},
                        {0.67f, "speaker.wave.3.fill"},  {1.0f, "speaker.wave.3.fill"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    EXPECT_STREQ(VolumeOverlay::volumeIcon(c.level), c.symbol);
  }
}

TEST_F(CollapsedView, OverlayShowsTheLevelUnderTheNotch) {
  auto h = host({kHostW, kHostH}, 2);
  struct Case {
    const char* name;
    bool volumeFlag, brightnessFlag;
    float volume, brightness;
    const char* symbol;
    // Expected width is the level times the 128-point bar: 0.5 gives 64, 0.25 gives 32 and 0.75
    // gives 96. A level of 0 would give 0, but the fill never goes under 5.
    double fill;  // points
  };
  // The bar: 180 − 2 × 14 − 16 − 8 = 128 points.
  const Case cases[] = {
      {"volume half", true, false, 0.5f, 0.9f, "speaker.wave.2.fill", 64},
      {"volume zero keeps a 5-point fill", true, false, 0.0f, 0.9f, "speaker.slash.fill", 5},
      {"both flags: the volume wins", true, true, 0.25f, 0.9f, "speaker.wave.1.fill", 32},
      {"brightness", false, true, 0.25f, 0.75f, "sun.max.fill", 96},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both levels are set whichever flag is up, and they differ, so a bar that follows the wrong
    // one shows: brightness 0.9 would fill 115.2 points instead of 64.
    model->sysObs.volume = c.volume;
    model->sysObs.brightness = c.brightness;
    model->sysObs.showVolumeHUD = c.volumeFlag;
    model->sysObs.showBrightnessHUD = c.brightnessFlag;
    const Bitmap& b = settle(*h, 1.5);
    // The height is the 32-point notch band plus the 30-point row.
    EXPECT_EQ(h->frame("island").size(), (Size{180, 62}));
    EXPECT_EQ(h->accessibilityLabel("hud.symbol"), c.symbol);
    Rect bar = h->frame("hud.bar"), fill = h->frame("hud.fill");
    EXPECT_NEAR(bar.width, 128, 0.01);
    EXPECT_NEAR(fill.width, c.fill, 0.01);
    EXPECT_NEAR(fill.x, bar.x, 0.01);
    // The row sits in the 30 points under the notch band.
    EXPECT_GT(bar.y, 32);
    EXPECT_LT(bar.y + bar.height, 62);
    // White fill, then the dim track.
    const double y = bar.y + bar.height / 2;
    // 2.5 points in is the middle of the smallest fill, 5 points wide, so the same probe works for
    // every row.
    EXPECT_GT(b.at({fill.x + 2.5, y}).r, 240);
    // The track is probed 4 points from the bar's right end, at 124 of 128, which is bare only
    // while the fill stops short of it.
    if (c.fill < 120) {
      Rgba8 track = b.at({bar.x + bar.width - 4, y});
      EXPECT_NEAR(track.r, 41, 5);  // white at 0.16 over black
    }
  }
}

TEST_F(CollapsedView, LiveActivityWingsBesideTheNotch) {
  auto h = host({kHostW, kHostH}, 2);
  struct Case {
    const char* name;
    bool playing;
    int unread;
    const char* left;
    const char* right;
  };
  const Case cases[] = {
      {"track playing", true, 0, "artwork.placeholder", "equalizer"},
      {"track and unread messages", true, 3, "artwork.placeholder", "badge"},
      {"unread messages only", false, 3, "icon.lock", "badge"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model->data.music = c.playing ? std::optional<MusicInfo>(track()) : std::nullopt;
    model->island.parlorinUnread = c.unread;  // straight to the count: setParlorin would raise a banner
    const Bitmap& b = settle(*h, 1.5);
    // The wings add 28 points on each side of the 180-point notch.
    const double x0 = islandX(180 + 56);
    EXPECT_EQ(h->frame("island").size(), (Size{236, 32}));
    EXPECT_EQ(h->count(c.left), 1);
    EXPECT_EQ(h->count(c.right), 1);
    Rect left = h->frame("wing.left"), right = h->frame("wing.right");
    EXPECT_NEAR(left.x, x0 + 7, 0.01);
    EXPECT_NEAR(left.width, 18, 0.01);
    EXPECT_NEAR(right.x + right.width, x0 + 236 - 7, 0.01);
    // The notch stays free between the wings.
    EXPECT_GE(right.x - (left.x + left.width), 180);
    // The lock icon has no such flat square behind a known point, so the pixel is read for the
    // placeholder only.
    if (std::string(c.left) == "artwork.placeholder") {
      // White at 0.08 over black, in an 18-point square.
      Rgba8 p = b.at({left.x + 9, left.y + 9});
      EXPECT_NEAR(p.r, 20, 3);
    }
  }
}

TEST_F(CollapsedView, UnreadBadgeText) {
  auto h = host();
  struct Case {
    int unread;
    const char* text;
  };
  // 99 is the last count written out and 100 the first one shortened.
  const Case cases[] = {{1, "1"}, {99, "99"}, {100, "99+"}, {250, "99+"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unread);
    model->island.parlorinUnread = c.unread;  // straight to the count: setParlorin would raise a banner
    settle(*h, 0.5);
    EXPECT_EQ(textOf(h->find("badge")), c.text);
    EXPECT_GE(h->frame("badge").width, 18);
    EXPECT_GE(h->frame("badge").height, 16);
  }
  model->island.parlorinUnread = 0;  // straight to the count: setParlorin would raise a banner
  // Zero takes the badge away instead of showing "0"; the wait lets it finish leaving before the
  // count.
  settle(*h, 1);
  EXPECT_EQ(h->count("badge"), 0);
}

// A new volume symbol replaces the old one, and a new count rises into the
// badge: for a moment both show, the old one on its way out.
TEST_F(CollapsedView, TheSymbolIsReplacedAndTheCountRises) {
  auto h = host({kHostW, kHostH}, 2);
  // Steps the clock one 60th of a second at a time and updates the tree after each step. Four
  // steps are about 67 ms, short enough to land in the middle of a transition that settle would
  // run past.
  auto frames = [&](int n) {
    for (int i = 0; i < n; ++i) {
      advance(1.0 / 60);
      h->update();
    }
  };
  model->sysObs.volume = 0.2f;
  model->sysObs.showVolumeHUD = true;
  settle(*h, 1);
  ASSERT_EQ(h->count("hud.symbol.image"), 1);
  // 0.2 shows one wave and 0.8 three, so the symbol really changes; two levels within one step
  // would replace nothing.
  model->sysObs.volume = 0.8f;
  frames(4);
  EXPECT_EQ(h->count("hud.symbol.image"), 2) << "the old symbol leaves while the new one comes";
  settle(*h, 1);
  EXPECT_EQ(h->count("hud.symbol.image"), 1);
  EXPECT_EQ(h->accessibilityLabel("hud.symbol"), "speaker.wave.3.fill");

  // The overlay takes precedence over the wings, so it has to go before the badge can show.
  model->sysObs.showVolumeHUD = false;
  model->island.parlorinUnread = 3;  // straight to the count: setParlorin would raise a banner
  settle(*h, 1.5);
  ASSERT_EQ(allTexts(h->find("badge")), "3");
  model->island.parlorinUnread = 4;
  frames(4);
  auto texts = h->host().findByTag("badge.text");
  ASSERT_EQ(texts.size(), 2u) << allTexts(h->find("badge"));
  std::vector<std::string> both{*textOf(texts[0]), *textOf(texts[1])};
  // Sorted because the check does not depend on whether the leaving or the arriving text is found
  // first.
  std::sort(both.begin(), both.end());
  EXPECT_EQ(both, (std::vector<std::string>{"3", "4"}));
  settle(*h, 1);
  EXPECT_EQ(allTexts(h->find("badge")), "4");
}

TEST_F(CollapsedView, PriorityOfTheLayouts) {
  auto h = host();
  struct Case {
    const char* name;
    bool playing, hud, drop;
    const char* shown;
    std::vector<const char*> absent;
  };
  // The overlay wins over the wings, and the wings over the peek: a drag brings the mascot out
  // only when no track plays.
  const Case cases[] = {
      {"overlay while a track plays", true, true, false, "hud", {"live", "peek"}},
      {"drag while a track plays", true, false, true, "live", {"hud", "peek"}},
      {"drag alone: the mascot peeks", false, false, true, "peek", {"hud", "live"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model->data.music = c.playing ? std::optional<MusicInfo>(track()) : std::nullopt;
    model->sysObs.showVolumeHUD = c.hud;
    model->island.dropHover = c.drop;
    settle(*h, 1.5);
    EXPECT_EQ(h->count(c.shown), 1);
    for (const char* a : c.absent) EXPECT_EQ(h->count(a), 0) << a;
  }
  // The peek: the idle mascot at 28 points, 5 points down, in the notch frame.
  EXPECT_EQ(h->frame("peek").size(), (Size{28, 28}));
  // These two checks read what the last row left on screen, so the drag-alone row has to stay
  // last. The width is the bare notch's 180, without wings.
  EXPECT_EQ(h->frame("island").size(), (Size{180, 32}));
}

TEST_F(CollapsedView, ArtworkFillsTheWingSquare) {
  // A 4 × 2 pure red cover, stretched to the square.
  std::string bmp;
  {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 2);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    // The callback appends each chunk of the encoded PNG to the string, and the surface has to
    // live until the writing is done.
    cairo_surface_write_to_png_stream(
        s, [](void* closure, const unsigned char* data, unsigned int n) {
          static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), n);
          return CAIRO_STATUS_SUCCESS;
        },
        &bmp);
    cairo_surface_destroy(s);
  }
  model->data.artwork = ArtworkImage::fromBytes(bmp);
  // Stops here if the bytes did not decode, since the pixel checks below would then be looking at
  // something other than the cover.
  ASSERT_TRUE(*model->data.artwork);
  model->data.music = track();
  auto h = host({kHostW, kHostH}, 2);
  const Bitmap& b = settle(*h, 1.5);
  Rect art = h->frame("artwork");
  EXPECT_EQ(art.size(), (Size{18, 18}));
  // The points lie 2 points inside the top, bottom and left edges. A 4 × 2 cover fitted without
  // stretching would be 18 × 9, covering only 4.5 to 13.5 down, and the probes at 2 and 16 would
  // miss the red.
  for (Point p : {Point{art.x + 9, art.y + 2}, Point{art.x + 9, art.y + 16}, Point{art.x + 2, art.y + 9}}) {
    Rgba8 px = b.at(p);
    EXPECT_GT(px.r, 250);
    EXPECT_LT(px.g, 5);
  }
  // Rounded corners of radius 5: the very corner is the island's black.
  EXPECT_LT(b.at({art.x + 0.3, art.y + 0.3}).r, 60);
}

}  // namespace
