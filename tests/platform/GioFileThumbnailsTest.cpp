#include "platform/FileThumbnails.h"
#include "support/Scratch.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>

using namespace brim;

namespace {

// A file's icon comes from the installed icon theme at the size asked for,
// for a document and for a folder alike.
TEST(GioFileThumbnails, AFileAndAFolderGetTheirThemeIcon) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  brim::test::Scratch dir;
  const std::string text = dir.write("notes.txt", "bonjour\n");
  const std::string folder = dir / ".";
  GioFileThumbnails thumbnails;
  for (const std::string& path : {text, folder}) {
    SCOPED_TRACE(path);
    auto icon = thumbnails.icon(path, 48);
    ASSERT_TRUE(icon) << "no icon from the theme";
    EXPECT_EQ(icon->width, 48);
    EXPECT_EQ(icon->height, 48);
    ASSERT_EQ(icon->argb.size(), 48u * 48u);
    std::size_t opaque = 0;
    for (auto px : icon->argb) opaque += (px >> 24) > 0x80;
    EXPECT_GT(opaque, 48u * 48u / 10) << "an empty picture";
  }
  EXPECT_FALSE(thumbnails.icon(text, 0));
}

}  // namespace
