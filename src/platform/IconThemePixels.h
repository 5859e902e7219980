#pragma once
// Icons as pixels for the view kit: a GdkPixbuf copied out, and an icon
// looked up in the desktop's icon theme. Shared by the application icons and
// the shelf's file pictures.
#include "platform/AppIconLookup.h"

#include <gtk/gtk.h>

#include <optional>

namespace brim {

// The pixbuf's pixels (premultiplied ARGB), none for a null or empty one.
std::optional<IconPixels> iconPixelsOf(GdkPixbuf* pixbuf);

// The icon from the default icon theme at pixelSize, none without a theme
// (no display) or when the theme has nothing for it. Main thread only.
std::optional<IconPixels> themeIconPixels(GIcon* icon, int pixelSize, GtkIconLookupFlags flags);

}  // namespace brim
