#include "platform/AppIconLookup.h"
#include "support/Scratch.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace brim;

namespace {

// A desktop entry of our own whose icon is a 16 × 16 red PNG, found through
// XDG_DATA_HOME as GIO finds installed applications.
TEST(GioAppIconLookup, IconOfAnInstalledDesktopEntry) {
  brim::test::Scratch dir;
  const std::string png = dir / "icon.png";
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 16, 16);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  ASSERT_EQ(cairo_surface_write_to_png(s, png.c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(s);
  dir.write("data/applications/org.example.Brimtest.desktop",
            "[Desktop Entry]\nType=Application\nName=Brimtest\nExec=true\nIcon=" + png + "\n");
  // An id that ends in ".desktop" itself, as Telegram's does.
  dir.write("data/applications/org.example.desktop.desktop",
            "[Desktop Entry]\nType=Application\nName=Bureau\nExec=true\nIcon=" + png + "\n");
  dir.write("data/applications/org.example.NoIcon.desktop", "[Desktop Entry]\nType=Application\nName=NoIcon\nExec=true\n");
  // Before GIO or GTK read the environment.
  setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));

  GioAppIconLookup lookup;
  for (const char* id : {"org.example.Brimtest", "org.example.Brimtest.desktop", "org.example.desktop",
                         "org.example.desktop.desktop"}) {
    SCOPED_TRACE(id);
    auto icon = lookup.icon(id, 32);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, 32);
    EXPECT_EQ(icon->height, 32);
    ASSERT_EQ(icon->argb.size(), 32u * 32u);
    EXPECT_EQ(icon->argb[16 * 32 + 16], 0xffff0000u);
  }
  EXPECT_FALSE(lookup.icon("org.example.NoIcon", 32));
  EXPECT_FALSE(lookup.icon("org.example.Missing", 32));
  EXPECT_FALSE(lookup.icon("", 32));
  EXPECT_FALSE(lookup.icon("org.example.Brimtest", 0));
}

}  // namespace
