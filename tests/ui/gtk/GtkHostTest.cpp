#include "base/GlibHandles.h"
#include "base/ManualQueue.h"
#include "ui/gtk/GtkHost.h"
#include "ui/gtk/GtkTextField.h"
#include "support/Peers.h"
#include "ui/OffscreenHost.h"
#include "ui/Painter.h"
#include "ui/gtk/WindowPixels.h"

#include <gtest/gtest.h>

#include <tuple>

#include <cstdint>
#include <string>

// GTK keeps its font map, and fontconfig its configuration, for the life of
// the process: not leaks of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace brim::ui {

namespace {

class GtkHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BRIM_NEEDS_PEER(gtk_init_check(nullptr, nullptr), "display");
  }
  // Lets GTK run (map, draw, frame clock) for a while of real time.
  void pump(double seconds) {
    queue.runUntil([] { return false; }, Seconds(seconds));
  }
  bool pumpUntil(const std::function<bool()>& pred, double seconds = ManualQueue::kPeerWait.count()) { return queue.runUntil(pred, Seconds(seconds)); }

  // Shows a host whose animation runs, lets it settle, and returns how many
  // of its next four or more frames were put on the window directly.
  int framesPutOfFour(GtkHost& gtk) {
    gtk.show();
    if (!pumpUntil([&] { return gtk.framesDrawn() > 0 && gtk.host().animating(); })) return -1;
    pump(0.3);
    const int before = gtk.framesDrawn();
    if (!pumpUntil([&] {
          queue.advance(Seconds(1.0 / 60));
          return gtk.framesDrawn() >= before + 4;
        }))
      return -1;
    return gtk.driver().framesPut();
  }

  // A press of the secondary button on the host's drawing.
  static void secondaryClick(GtkHost& gtk, double x, double y) {
    GdkEvent* e = gdk_event_new(GDK_BUTTON_PRESS);
    e->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(gtk.drawingArea())));
    e->button.x = x;
    e->button.y = y;
    e->button.button = 3;
    gdk_event_set_device(e, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_widget_event(gtk.drawingArea(), e);
    gdk_event_free(e);
  }

  ManualQueue queue;
  ScopedMainQueue scoped{queue};
};

class RecordingChild : public NativeView {
 public:
  void place(const NativePlacement& p) override { placements.push_back(p); }
  std::vector<NativePlacement> placements;
};

}  // namespace

TEST_F(GtkHostTest, DrawsOnChangeOnlyAndIdlesOtherwise) {
  int builds = 0;
  Color color = Color::rgb(1, 0, 0);
  GtkHost gtk(
      [&](BuildContext&) {
        ++builds;
        return Rectangle(color).frame(40, 40);
      },
      {80, 60});
  gtk.show();
  ASSERT_TRUE(pumpUntil([&] { return gtk.framesDrawn() > 0; }));
  ASSERT_NE(gtk.lastFrame(), nullptr);
  EXPECT_EQ(gtk.lastFrame()->at({40, 30}), (Rgba8{255, 0, 0, 255}));
  EXPECT_EQ(gtk.lastFrame()->at({5, 5}).a, 0);  // transparent window around it
  pump(0.3);
  int settled = gtk.framesDrawn(), settledBuilds = builds;
  pump(0.4);
  EXPECT_EQ(gtk.framesDrawn(), settled);  // idle: nothing drawn
  EXPECT_EQ(builds, settledBuilds);
  EXPECT_FALSE(gtk.ticking());

  color = Color::rgb(0, 0, 1);
  gtk.host().invalidate();
  ASSERT_TRUE(pumpUntil([&] { return gtk.framesDrawn() > settled; }));
  EXPECT_EQ(gtk.lastFrame()->at({40, 30}), (Rgba8{0, 0, 255, 255}));
  pump(0.3);
  EXPECT_LE(gtk.framesDrawn(), settled + 2);
}

TEST_F(GtkHostTest, FrameClockRunsOnlyWhileAnimating) {
  double width = 10;
  GtkHost gtk([&](BuildContext&) { return Rectangle(Color::black()).frame(width, 10).animation(Animation::linear(1), width); }, {100, 20});
  gtk.show();
  ASSERT_TRUE(pumpUntil([&] { return gtk.framesDrawn() > 0; }));
  pump(0.2);
  EXPECT_FALSE(gtk.ticking());
  width = 90;
  gtk.host().invalidate();
  int before = gtk.framesDrawn();
  // While virtual time stands still the clock keeps ticking but nothing new
  // shows; as time moves on, frames come.
  pump(0.2);
  EXPECT_TRUE(gtk.ticking());
  EXPECT_LE(gtk.framesDrawn(), before + 1);
  ASSERT_TRUE(pumpUntil([&] {
    queue.advance(Seconds(1.0 / 60));
    return gtk.framesDrawn() > before + 3;
  }));
  EXPECT_TRUE(gtk.ticking());
  queue.advance(Seconds(1.5));
  ASSERT_TRUE(pumpUntil([&] { return !gtk.ticking(); }));
  int after = gtk.framesDrawn();
  pump(0.3);
  EXPECT_EQ(gtk.framesDrawn(), after);
}

TEST_F(GtkHostTest, TheClockRestsBetweenTheStepsOfASlowAnimation) {
  // Two points over four seconds: one visible step (half a pixel) a second.
  double width = 10;
  GtkHost gtk([&](BuildContext&) { return Rectangle(Color::black()).frame(width, 10).animation(Animation::linear(4), width); }, {100, 20});
  gtk.show();
  ASSERT_TRUE(pumpUntil([&] { return gtk.framesDrawn() > 0; }));
  pump(0.2);
  width = 12;
  gtk.host().invalidate();
  // Built at once (showing nothing new yet), and running.
  ASSERT_TRUE(pumpUntil([&] { return gtk.host().animating() && !gtk.ticking(); }));
  // Its next step is far off: the clock rests, nothing is drawn.
  const int before = gtk.framesDrawn();
  pump(0.3);
  EXPECT_TRUE(gtk.host().animating());
  EXPECT_FALSE(gtk.ticking());
  EXPECT_EQ(gtk.framesDrawn(), before);
  // The step comes: the clock wakes and draws it, then rests again.
  queue.advance(Seconds(1.2));
  ASSERT_TRUE(pumpUntil([&] { return gtk.framesDrawn() > before; }));
  ASSERT_TRUE(pumpUntil([&] { return !gtk.ticking(); }));
  EXPECT_LE(gtk.framesDrawn(), before + 2);
  EXPECT_TRUE(gtk.host().animating());
  // To the end: the last frame shows the target and the clock stops for good.
  queue.advance(Seconds(3));
  ASSERT_TRUE(pumpUntil([&] { return !gtk.host().animating() && !gtk.ticking(); }));
  const Bitmap* frame = gtk.lastFrame();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->at({50 - 6 + 0.5, 10}).a, 255);  // 12 wide, centred
  EXPECT_EQ(frame->at({50 - 6 - 0.5, 10}).a, 0);
}

TEST_F(GtkHostTest, AChangeRepaintsOnlyItsRegion) {
  Color color = Color::rgb(1, 0, 0);
  GtkHost gtk(
      [&](BuildContext&) {
        return HStack({Rectangle(color).frame(20, 20), Rectangle(Color::rgb(0, 1, 0)).frame(120, 100)}, 10);
      },
      {200, 120});
  gtk.show();
  ASSERT_TRUE(pumpUntil([&] { return gtk.framesDrawn() > 0; }));
  pump(0.2);
  const double whole = gtk.driver().areaRepainted();
  EXPECT_GE(whole, 200 * 120);
  const int settled = gtk.framesDrawn();
  color = Color::rgb(0, 0, 1);
  gtk.host().invalidate();
  ASSERT_TRUE(pumpUntil([&] { return gtk.framesDrawn() > settled; }));
  pump(0.2);
  // The small square and a pixel around it, not the 200 × 120 window.
  const double repainted = gtk.driver().areaRepainted() - whole;
  EXPECT_GE(repainted, 20 * 20);
  EXPECT_LE(repainted, 26 * 26);
  // The kept frame holds both: the new colour and the untouched neighbour.
  const Bitmap* frame = gtk.lastFrame();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->at({35, 60}), (Rgba8{0, 0, 255, 255}));
  EXPECT_EQ(frame->at({115, 60}), (Rgba8{0, 255, 0, 255}));
}

TEST_F(GtkHostTest, PointerEventsReachTheTree) {
  int taps = 0;
  GtkHost gtk([&](BuildContext&) { return Rectangle(Color::black()).frame(40, 40).onTapGesture([&] { ++taps; }); }, {40, 40});
  gtk.show();
  ASSERT_TRUE(pumpUntil([&] { return gtk.framesDrawn() > 0; }));
  GdkWindow* win = gtk_widget_get_window(gtk.drawingArea());
  ASSERT_NE(win, nullptr);
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* e = gdk_event_new(type);
    e->button.window = GDK_WINDOW(g_object_ref(win));
    e->button.x = 20;
    e->button.y = 20;
    e->button.button = 1;
    gdk_event_set_device(e, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_widget_event(gtk.drawingArea(), e);
    gdk_event_free(e);
  }
  EXPECT_EQ(taps, 1);
}

TEST_F(GtkHostTest, NativeChildFollowsItsFrameOpacityAndClip) {
  auto child = std::make_shared<RecordingChild>();
  bool shown = true;
  GtkHost gtk(
      [&](BuildContext&) {
        std::vector<View> layers{Rectangle(Color::black()).frame(200, 100)};
        if (shown) layers.push_back(NativeChild(child, false).frame(100, 60).offset(80, 0).opacity(0.5));
        return ZStack(layers).clipped();
      },
      {200, 100});
  gtk.show();
  ASSERT_TRUE(pumpUntil([&] { return !child->placements.empty(); }));
  NativePlacement p = child->placements.back();
  EXPECT_TRUE(p.visible);
  EXPECT_EQ(p.frame, (Rect{130, 20, 100, 60}));
  EXPECT_DOUBLE_EQ(p.opacity, 0.5);
  ASSERT_TRUE(p.clip);
  EXPECT_EQ(*p.clip, (Rect{0, 0, 200, 100}));
  EXPECT_FALSE(p.allowsInput);
  shown = false;
  gtk.host().invalidate();
  ASSERT_TRUE(pumpUntil([&] { return !child->placements.back().visible; }));

  // A real widget through the GTK side: clipped to the visible part.
  GtkWidget* label = gtk_label_new("web");
  GtkNativeChild real(gtk, label);
  NativePlacement q{true, {150, 10, 100, 40}, 0.8, Rect{0, 0, 200, 100}, true};
  real.place(q);
  pump(0.1);
  GtkWidget* clipper = gtk_widget_get_parent(label);
  EXPECT_TRUE(gtk_widget_get_visible(clipper));
  int w = 0, h = 0;
  gtk_widget_get_size_request(clipper, &w, &h);
  EXPECT_EQ(w, 50);
  EXPECT_EQ(h, 40);
  EXPECT_NEAR(gtk_widget_get_opacity(clipper), 0.8, 0.01);
}

TEST_F(GtkHostTest, AFadedNativeChildStaysPlacedAndARoundClipCutsIt) {
  auto child = std::make_shared<RecordingChild>();
  double fade = 1;
  GtkHost gtk(
      [&](BuildContext&) {
        return ZStack({NativeChild(child, true).frame(200, 100)})
            .opacity(fade)
            .clipShape(Shape::roundedRect(30))
            .frame(200, 100);
      },
      {200, 100});
  gtk.show();
  ASSERT_TRUE(pumpUntil([&] { return !child->placements.empty(); }));
  ASSERT_TRUE(child->placements.back().clipPath);
  EXPECT_TRUE(child->placements.back().clipPath->contains({100, 50}));
  EXPECT_FALSE(child->placements.back().clipPath->contains({1, 1}));  // the corner is cut
  // Faded to nothing, or to next to nothing: still placed, at that opacity
  // (a page in it keeps running); a host gives it no input then.
  for (double f : {0.001, 0.0}) {
    SCOPED_TRACE(f);
    fade = f;
    gtk.host().invalidate();
    ASSERT_TRUE(pumpUntil([&] { return child->placements.back().opacity == f; }));
    EXPECT_TRUE(child->placements.back().visible);
    EXPECT_EQ(child->placements.back().frame, (Rect{0, 0, 200, 100}));
  }

  // The GTK side cuts the window to a child's round outline while it shows,
  // when asked to.
  GtkWidget* box = gtk_event_box_new();
  auto real = std::make_unique<GtkNativeChild>(gtk.nativeLayer(), box, true, true);
  NativePlacement q{true, {0, 0, 200, 100}, 1, Rect{0, 0, 200, 100}, true,
                    std::make_shared<Path>(Path::roundedRect({0, 0, 200, 100}, 30))};
  real->place(q);
  pump(0.1);
  GdkWindow* window = gtk_widget_get_window(gtk.window());
  auto shown = [&](int x, int y) {
    cairo_region_t* visible = gdk_window_get_visible_region(window);
    bool in = cairo_region_contains_point(visible, x, y);
    cairo_region_destroy(visible);
    return in;
  };
  EXPECT_FALSE(shown(1, 1));
  EXPECT_FALSE(shown(198, 98));
  EXPECT_TRUE(shown(100, 50));
  // Gone from the tree, faded to a speck, or destroyed: the window is whole again.
  real->place({});
  pump(0.1);
  EXPECT_TRUE(shown(1, 1));
  real->place(q);
  pump(0.1);
  EXPECT_FALSE(shown(1, 1));
  NativePlacement speck{true, {100, 0, 1, 1}, 0.001, Rect{100, 0, 1, 1}, false,
                        std::make_shared<Path>(Path::roundedRect({100, 0, 1, 1}, 12))};
  real->place(speck);
  pump(0.1);
  EXPECT_TRUE(shown(1, 1));
  EXPECT_TRUE(shown(198, 98));
  real->place(q);
  real.reset();
  pump(0.1);
  EXPECT_TRUE(shown(198, 98));
}

TEST_F(GtkHostTest, UnderACompositorADrawnChildThatCutsTheWindowLeavesTheCurveToTheWindow) {
  // Under a compositor the window shows every pixel a round outline
  // touches, antialiased by the host's own drawing: a child the host draws
  // keeps off the pixels the outline's curve passes through, and covers
  // the rest of its frame.
  GSubprocess* compositor =
      g_subprocess_new(G_SUBPROCESS_FLAGS_STDERR_SILENCE, nullptr, "xcompmgr", static_cast<const char*>(nullptr));
  BRIM_NEEDS_PEER(compositor, "xcompmgr");
  GtkHost gtk([](BuildContext&) { return Rectangle(Color::black()); }, {200, 100});
  gtk.show();
  ASSERT_TRUE(pumpUntil([&] { return gdk_screen_is_composited(gtk_widget_get_screen(gtk.window())); }));
  // A red widget, drawn as a widget's own drawing is, after the handlers before it.
  GtkWidget* red = gtk_drawing_area_new();
  g_signal_connect_after(red, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr) -> gboolean {
                           cairo_set_source_rgb(cr, 1, 0, 0);
                           cairo_paint(cr);
                           return TRUE;
                         }),
                         nullptr);
  auto child = std::make_unique<GtkNativeChild>(gtk.nativeLayer(), red, true, true);
  child->place({true, {0, 0, 200, 100}, 1, Rect{0, 0, 200, 100}, true,
                std::make_shared<Path>(Path::roundedRect({0, 0, 200, 100}, 30))});
  auto isRed = [&](int x, int y) {
    const long p = windowPixel(gtk.window(), x, y);
    return p != -1 && (p & 0xffffff) == 0xff0000;
  };
  ASSERT_TRUE(pumpUntil([&] { return isRed(100, 50); })) << "the child never drew";
  // The round corner of radius 30 at the top left crosses the pixels
  // (6, 10) and (7, 10); (12, 10) lies wholly inside.
  EXPECT_TRUE(isRed(12, 10));
  // The host's own drawing (black) shows where the curve passes.
  EXPECT_EQ(windowPixel(gtk.window(), 7, 10), 0xff000000L);
  EXPECT_EQ(windowPixel(gtk.window(), 6, 10), 0xff000000L);
  // Along the straight edges the child is whole.
  EXPECT_TRUE(isRed(0, 50));
  EXPECT_TRUE(isRed(100, 99));
  child.reset();
  g_subprocess_force_exit(compositor);
  g_subprocess_wait(compositor, nullptr, nullptr);
  g_object_unref(compositor);
}

TEST_F(GtkHostTest, TextFieldSitsInTheTreeAndReportsEdits) {
  std::unique_ptr<GtkTextField> field;
  GtkHost gtk([&](BuildContext&) { return NativeChild(field->native()).frame(120, 24).padding(8); }, {136, 40});
  field = std::make_unique<GtkTextField>(gtk, "Code ami");
  std::vector<std::string> edits;
  int submits = 0;
  field->onChange = [&](const std::string& t) { edits.push_back(t); };
  field->onSubmit = [&] { ++submits; };
  gtk.show();
  ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_visible(gtk_widget_get_parent(field->entry())); }));
  int w = 0, h = 0;
  gtk_widget_get_size_request(field->entry(), &w, &h);
  EXPECT_EQ(w, 120);
  EXPECT_EQ(h, 24);
  // The owner's own setText is a binding, not an edit; the user's typing is.
  field->setText("VEY-41");
  EXPECT_TRUE(edits.empty());
  gtk_entry_set_text(GTK_ENTRY(field->entry()), "VEY-42");
  g_signal_emit_by_name(field->entry(), "activate");
  ASSERT_FALSE(edits.empty());
  EXPECT_EQ(edits.back(), "VEY-42");
  EXPECT_EQ(field->text(), "VEY-42");
  EXPECT_EQ(submits, 1);
}

TEST_F(GtkHostTest, ClickInTextFieldAsksForTheKeyboard) {
  std::unique_ptr<GtkTextField> field;
  GtkHost gtk([&](BuildContext&) { return field->view().frame(120, std::nullopt).padding(8); }, {136, 40});
  field = std::make_unique<GtkTextField>(gtk.nativeLayer(), TextFieldStyle{"Code ami", Font::system(10), Color::white()});
  int asked = 0;
  field->onFocus = [&] { ++asked; };
  gtk.show();
  ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(field->entry()); }));
  int w = 0, h = 0;
  gtk_widget_get_size_request(field->entry(), &w, &h);
  EXPECT_EQ(w, 120);
  EXPECT_EQ(h, int(TextFieldStyle{"", Font::system(10)}.lineHeight()));
  GdkEvent* e = gdk_event_new(GDK_BUTTON_PRESS);
  e->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(field->entry())));
  e->button.x = 10;
  e->button.y = 5;
  e->button.button = 1;
  gdk_event_set_device(e, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
  gtk_widget_event(field->entry(), e);
  gdk_event_free(e);
  EXPECT_EQ(asked, 1);
}

TEST_F(GtkHostTest, ACodeFieldIsCentredAndMonospaced) {
  Font mono = Font::system(18, Font::bold);
  mono.monospaced = true;
  TextFieldStyle code{"CODE", mono, Color::white()};
  code.alignment = TextAlignment::center;
  std::unique_ptr<GtkTextField> centred, plain;
  GtkHost gtk([&](BuildContext&) { return VStack({centred->view(), plain->view()}, 0).frame(120, std::nullopt); }, {120, 60});
  centred = std::make_unique<GtkTextField>(gtk.nativeLayer(), code);
  plain = std::make_unique<GtkTextField>(gtk.nativeLayer(), TextFieldStyle{"Code ami", Font::system(18, Font::bold), Color::white()});
  gtk.show();
  ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(centred->entry()) && gtk_widget_get_mapped(plain->entry()); }));
  EXPECT_FLOAT_EQ(gtk_entry_get_alignment(GTK_ENTRY(centred->entry())), 0.5f);
  EXPECT_FLOAT_EQ(gtk_entry_get_alignment(GTK_ENTRY(plain->entry())), 0.0f);
  // Measured with the font each entry really lays out with: narrow and wide
  // letters take one width in the code field only.
  auto widths = [](GtkWidget* entry) {
    int narrow = 0, wide = 0;
    GObjectPtr<PangoLayout> layout{gtk_widget_create_pango_layout(entry, "iiii")};
    pango_layout_get_pixel_size(layout.get(), &narrow, nullptr);
    pango_layout_set_text(layout.get(), "MMMM", -1);
    pango_layout_get_pixel_size(layout.get(), &wide, nullptr);
    return std::pair{narrow, wide};
  };
  // GTK applies an entry's style on a later frame than the one that maps it:
  // wait until the code field lays out monospaced.
  int codeNarrow = 0, codeWide = 0;
  EXPECT_TRUE(pumpUntil([&] {
    std::tie(codeNarrow, codeWide) = widths(centred->entry());
    return codeNarrow == codeWide;
  })) << "\"iiii\" " << codeNarrow << " px, \"MMMM\" " << codeWide << " px";
  auto [plainNarrow, plainWide] = widths(plain->entry());
  EXPECT_LT(plainNarrow * 2, plainWide);
}

// A second press replaces the menu: the first one's items and their actions
// are let go (the sanitizers see a leak or a use after free), and the new
// menu's item runs the action once.
TEST_F(GtkHostTest, SecondaryClickPopsUpTheMenu) {
  int removed = 0;
  GtkHost gtk(
      [&](BuildContext&) {
        return Rectangle(Color::black()).frame(40, 40).contextMenu({{"Copier", [] {}}, MenuItem{}, {"Retirer", [&] { ++removed; }}});
      },
      {40, 40});
  gtk.show();
  ASSERT_TRUE(pumpUntil([&] { return gtk.framesDrawn() > 0; }));
  secondaryClick(gtk, 20, 20);
  ASSERT_NE(gtk.driver().menu(), nullptr);
  secondaryClick(gtk, 20, 20);
  GtkWidget* menu = gtk.driver().menu();
  ASSERT_NE(menu, nullptr);
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  ASSERT_EQ(g_list_length(children), 3u);
  EXPECT_TRUE(GTK_IS_SEPARATOR_MENU_ITEM(g_list_nth_data(children, 1))) << "a line before the last entry";
  GtkWidget* item = GTK_WIDGET(g_list_nth_data(children, 2));
  g_list_free(children);
  EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(item)), "Retirer");
  gtk_menu_item_activate(GTK_MENU_ITEM(item));
  EXPECT_EQ(removed, 1);
  gtk_menu_popdown(GTK_MENU(menu));
}

namespace {

// A still panel with a bouncing bar at its right, as the island's wings
// bounce beside the notch.
View barBeside(BuildContext& ctx) {
  bool& on = ctx.state<bool>("on", false);
  return HStack({Rectangle(Color::rgb(0, 0.6, 0.2)).frame(60, 40),
                 Capsule(Color::white())
                     .frame(4, on ? 30 : 6)
                     .animation(Animation::easeInOut(0.5).repeatForever(true), on ? 1 : 0)
                     .id("bar")},
                8)
      .onAppear([&on, ctx]() mutable {
        on = true;
        ctx.invalidate();
      });
}

// The bar's column of pixels (its alpha), top to bottom.
std::string barColumn(const Bitmap& frame) {
  std::string column;
  for (int y = 0; y < frame.height(); ++y) column += char(frame.pixel(int(84 * frame.scale()), y).a);
  return column;
}

}  // namespace

TEST_F(GtkHostTest, AMovingBarIsPutOnTheWindowWithoutGtksPaintCycle) {
  GtkHost gtk(barBeside, {100, 50});
  // Frames drawn through GTK's cycle, and frames put on the window.
  auto gtkDraws = [&] { return gtk.framesDrawn() - gtk.driver().framesPut(); };
  gtk.show();
  ASSERT_TRUE(pumpUntil([&] { return gtk.framesDrawn() > 0 && gtk.host().animating(); }));
  pump(0.3);
  const int drawsBefore = gtkDraws(), putsBefore = gtk.driver().framesPut();
  const std::string started = barColumn(*gtk.lastFrame());
  // Virtual time moves on a little at each turn: the bar moves, frames come.
  ASSERT_TRUE(pumpUntil([&] {
    queue.advance(Seconds(1.0 / 60));
    return gtk.driver().framesPut() >= putsBefore + 6 && barColumn(*gtk.lastFrame()) != started;
  })) << "put " << gtk.driver().framesPut() - putsBefore << ", drawn " << gtk.framesDrawn() << ", GTK draws "
      << gtkDraws() - drawsBefore;
  EXPECT_EQ(gtkDraws(), drawsBefore);  // the window's paint cycle stayed idle
  // Time stands still: the last frame stays on the window. What the window
  // shows is the kept frame, pixel for pixel, and the kept frame is what a
  // whole render of the tree gives.
  pump(0.1);
  const Bitmap* frame = gtk.lastFrame();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(windowPixelsDiffering(gtk.window(), *frame), 0);
  Bitmap whole = renderOffscreen(gtk.host().size(), frame->scale(), [&](Painter& p) { gtk.host().draw(p); });
  int differing = 0;
  for (int y = 0; y < frame->height(); ++y)
    for (int x = 0; x < frame->width(); ++x) differing += frame->pixel(x, y) != whole.pixel(x, y);
  EXPECT_EQ(differing, 0);
}

TEST_F(GtkHostTest, EachFramePutOnTheWindowIsAnnouncedBeforeItsTreeIsBroughtUpToDate) {
  GtkHost gtk(barBeside, {100, 50});
  // 'b' as a frame begins, with the tree's revision then; 'p' as one is put.
  std::string events;
  std::vector<std::pair<int, int>> revisions;  // at the beginning, at the put
  int begunAt = -1;
  gtk.driver().onFrameBegins = [&] {
    events += 'b';
    begunAt = gtk.host().revision();
  };
  gtk.driver().onFramePut = [&] {
    events += 'p';
    revisions.emplace_back(begunAt, gtk.host().revision());
  };
  gtk.show();
  ASSERT_TRUE(pumpUntil([&] { return gtk.framesDrawn() > 0 && gtk.host().animating(); }));
  events.clear();
  revisions.clear();
  const int putsBefore = gtk.driver().framesPut();
  ASSERT_TRUE(pumpUntil([&] {
    queue.advance(Seconds(1.0 / 60));
    return gtk.driver().framesPut() >= putsBefore + 6;
  }));
  // Every put follows a beginning of its own (a tick that shows nothing
  // begins no frame that is put).
  ASSERT_FALSE(events.empty());
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i] == 'p') {
      EXPECT_TRUE(i > 0 && events[i - 1] == 'b') << events;
    }
  }
  // The frame put is the tree as brought up to date after the beginning.
  for (auto [begun, put] : revisions) EXPECT_GT(put, begun) << events;
}

TEST_F(GtkHostTest, AWidgetOverTheMovingBarLeavesItToGtkUnlessItShowsNothing) {
  // A widget of the window's own over the bar: only GTK's cycle composes
  // it, unless it is kept at an opacity that changes no pixel (a hidden
  // page kept alive).
  struct Case {
    const char* name;
    double opacity;
    bool put;
  };
  for (const Case& c : {Case{"shown", 1, false}, Case{"half", 0.5, false}, Case{"kept hidden", 0.001, true}}) {
    SCOPED_TRACE(c.name);
    GtkHost gtk(barBeside, {100, 50});
    GtkWidget* label = gtk_label_new("x");
    gtk_widget_set_size_request(label, 20, 50);
    gtk_widget_set_opacity(label, c.opacity);
    gtk_fixed_put(GTK_FIXED(gtk.nativeLayer()), label, 64, 0);
    const int put = framesPutOfFour(gtk);
    ASSERT_GE(put, 0) << "no frames came";
    if (c.put)
      EXPECT_GE(put, 3);
    else
      EXPECT_EQ(put, 0);
  }
}

// Two bars moving 20 points apart: their rectangles go to the window as one,
// which takes in the gap between them.
View twoBars(BuildContext& ctx) {
  bool& on = ctx.state<bool>("on", false);
  auto bar = [&](const char* id) {
    return Capsule(Color::white()).frame(4, on ? 30 : 6).animation(Animation::easeInOut(0.5).repeatForever(true), on ? 1 : 0).id(id);
  };
  return HStack({bar("a"), Spacer(0).frame(20, 4), bar("b")}, 0).frame(100, 50).onAppear([&on, ctx]() mutable {
    on = true;
    ctx.invalidate();
  });
}

TEST_F(GtkHostTest, AWidgetBetweenTwoBarsSentAsOneLeavesThemToGtk) {
  // The bars stand at 36–40 and 60–64; a label at 46–54 is over neither,
  // but over what is sent for both.
  for (bool label : {false, true}) {
    SCOPED_TRACE(label ? "a label between" : "nothing between");
    GtkHost gtk(twoBars, {100, 50});
    if (label) {
      GtkWidget* w = gtk_label_new("x");
      gtk_widget_set_size_request(w, 8, 50);
      gtk_fixed_put(GTK_FIXED(gtk.nativeLayer()), w, 46, 0);
    }
    const int put = framesPutOfFour(gtk);
    ASSERT_GE(put, 0) << "no frames came";
    if (label)
      EXPECT_EQ(put, 0);
    else
      EXPECT_GE(put, 3);
  }
}

TEST_F(GtkHostTest, FramesComeAtMostThirtyTimesASecond) {
  GtkHost gtk(barBeside, {100, 50});
  gtk.show();
  ASSERT_TRUE(pumpUntil([&] { return gtk.framesDrawn() > 0 && gtk.host().animating(); }));
  // The bar moves far enough to show at every display frame; frames are
  // counted over a stretch of the driver's time, stepped finer than any
  // display's frames.
  const int before = gtk.framesDrawn();
  const Seconds start = queue.now();
  pumpUntil([&] {
    queue.advance(Seconds(1.0 / 120));
    return queue.now() - start >= Seconds(1.0);
  }, 5.0);
  const double elapsed = (queue.now() - start).count();
  const int frames = gtk.framesDrawn() - before;
  EXPECT_GE(elapsed, 1.0);
  // A frame every four or five steps of 1/120 s: the bar never waits longer.
  EXPECT_GE(frames, 24 * elapsed - 1);
  EXPECT_LE(frames, GtkViewDriver::kMaxFrameRate * elapsed + 1);
}

// Frames of a running animation each arm the driver's one alarm again:
// none makes a timer of its own.
TEST_F(GtkHostTest, EachFrameArmsTheOneAlarmAndMakesNoTimer) {
  GtkHost gtk(barBeside, {100, 50});
  gtk.show();
  ASSERT_TRUE(pumpUntil([&] { return gtk.framesDrawn() > 0 && gtk.host().animating(); }));
  pump(0.1);
  const int before = gtk.framesDrawn(), made = queue.timersMade(), armed = queue.alarmsArmed();
  ASSERT_TRUE(pumpUntil([&] {
    queue.advance(Seconds(1.0 / 60));
    return gtk.framesDrawn() >= before + 8;
  }));
  EXPECT_EQ(queue.timersMade(), made);
  EXPECT_GE(queue.alarmsArmed() - armed, 8);
}

}  // namespace brim::ui
