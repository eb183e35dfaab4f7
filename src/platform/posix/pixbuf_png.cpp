// PNG decoding with gdk-pixbuf, the desktop's own image loader.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>

#include "platform/png.h"

namespace parlune::platform {
namespace {

// Uses the GError's message when there is one, else the fallback text.
Error undecodable(const GError* error, const char* fallback) {
  return make_error(std::string("the image cannot be decoded: ") + (error ? error->message : fallback));
}

// The loader fills a cut-off image with blank rows and calls it done; a whole PNG ends
// with its IEND chunk.
bool ends_whole(std::span<const std::uint8_t> png) {
  static constexpr std::uint8_t kEnd[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
  // Input shorter than the 12-byte trailer is refused without reading before its start.
  return png.size() >= sizeof kEnd && std::memcmp(png.data() + png.size() - sizeof kEnd, kEnd, sizeof kEnd) == 0;
}

}  // namespace

Result<RgbaImage> decode_png(std::span<const std::uint8_t> png) {
  if (!ends_whole(png)) return undecodable(nullptr, "the data is not a whole PNG image");
  g_autoptr(GError) error = nullptr;
  g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new_with_type("png", &error);
  if (!loader) return undecodable(error, "no PNG loader");
  if (!gdk_pixbuf_loader_write(loader, png.data(), png.size(), &error)) {
    // The loader is still closed after a failed write; its own error is dropped, so the write's
    // error is the one reported.
    gdk_pixbuf_loader_close(loader, nullptr);
    return undecodable(error, "unreadable data");
  }
  if (!gdk_pixbuf_loader_close(loader, &error)) return undecodable(error, "incomplete data");
  GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader);  // owned by the loader
  if (!decoded) return undecodable(nullptr, "no image in the data");
  g_autoptr(GdkPixbuf) pixbuf = gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0);  // a copy, always RGBA
  // Anything other than four 8-bit channels is refused, so the row copy below can take four bytes
  // per pixel.
  if (!pixbuf || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || gdk_pixbuf_get_n_channels(pixbuf) != 4)
    return undecodable(nullptr, "unsupported pixel format");

  RgbaImage image;
  image.width = std::uint32_t(gdk_pixbuf_get_width(pixbuf));
  image.height = std::uint32_t(gdk_pixbuf_get_height(pixbuf));
  image.rgba.resize(std::size_t(image.width) * image.height * 4);
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  // Rows are copied one at a time because the row stride can exceed width times four. For width 3,
  // 12 bytes of each row are taken and any padding is skipped.
  for (std::uint32_t y = 0; y < image.height; ++y)
    std::memcpy(&image.rgba[std::size_t(y) * image.width * 4], pixels + std::ptrdiff_t(y) * stride,
                std::size_t(image.width) * 4);
  return image;
}

}  // namespace parlune::platform
