#pragma once
// RGBA pixels as a GdkPixbuf: window icons, tray icons and menu icons.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "base/rgba_image.h"
#include "framework/gtk/gtk_owned.h"

namespace parlune::fw::gtk {

// A pixbuf with a copy of the image's pixels; null when they do not fit its size.
Owned<GdkPixbuf> pixbuf_of(const RgbaImage& image);

}  // namespace parlune::fw::gtk
