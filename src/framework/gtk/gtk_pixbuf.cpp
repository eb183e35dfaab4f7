/*
 * Copies an image's RGBA bytes into a pixbuf with alpha, 8 bits per channel and rows of width
 * times 4 bytes.
 */
#include "framework/gtk/gtk_pixbuf.h"

namespace parlune::fw::gtk {

Owned<GdkPixbuf> pixbuf_of(const RgbaImage& image) {
  if (!image.well_formed()) return nullptr;
  g_autoptr(GBytes) bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  return adopt(gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, int(image.width), int(image.height),
                                         int(image.width) * 4));
}

}  // namespace parlune::fw::gtk
