/*
 * Converts between straight RGBA byte images and cairo's premultiplied ARGB32 image surfaces, in
 * both directions. Writes go through 32-bit words, so each pixel lands in the native-endian layout
 * cairo expects, and rows are addressed by cairo's stride rather than by width × 4. The surface is
 * flushed before its memory is touched directly, and is marked dirty after it is written.
 */
#include "platform/posix/cairo_pixels.h"

#include <cstdint>
#include <cstring>

namespace parlune::platform::posix {

OwnedSurface new_surface(int width, int height) {
  return OwnedSurface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
}

OwnedSurface surface_of(const RgbaImage& image) {
  // A buffer whose length is not width × height × 4 gives a 0×0 surface and no reads. For example,
  // a 2×2 image needs exactly 16 bytes.
  const bool whole = image.rgba.size() == std::size_t(image.width) * image.height * 4;
  const int width = whole ? int(image.width) : 0, height = whole ? int(image.height) : 0;
  OwnedSurface owned = new_surface(width, height);
  cairo_surface_t* surface = owned.get();
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < height && data; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + std::ptrdiff_t(y) * stride);
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = &image.rgba[(std::size_t(y) * width + x) * 4];
      const std::uint32_t a = p[3];
      // Premultiplies with rounding. For c=200 and a=128: (25600+127)/255 = 100.
      auto pre = [a](std::uint32_t c) { return (c * a + 127) / 255; };
      row[x] = (a << 24) | (pre(p[0]) << 16) | (pre(p[1]) << 8) | pre(p[2]);
    }
  }
  cairo_surface_mark_dirty(surface);
  return owned;
}

RgbaImage image_of(cairo_surface_t* surface) {
  cairo_surface_flush(surface);
  RgbaImage image;
  image.width = std::uint32_t(cairo_image_surface_get_width(surface));
  image.height = std::uint32_t(cairo_image_surface_get_height(surface));
  image.rgba.resize(std::size_t(image.width) * image.height * 4);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  // A surface with no data pointer leaves the image zero-filled at its reported size.
  for (std::uint32_t y = 0; y < image.height && data; ++y) {
    auto* row = reinterpret_cast<const std::uint32_t*>(data + std::ptrdiff_t(y) * stride);
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const std::uint32_t v = row[x], a = v >> 24;
      // Reverses premultiplication, rounding to nearest. For c=100 and a=128: (25500+64)/128 =
      // 199. A fully transparent pixel gets colour 0.
      auto straight = [a](std::uint32_t c) { return a == 0 ? 0u : (c * 255 + a / 2) / a; };
      std::uint8_t* p = &image.rgba[(std::size_t(y) * image.width + x) * 4];
      p[0] = std::uint8_t(straight((v >> 16) & 0xff));
      p[1] = std::uint8_t(straight((v >> 8) & 0xff));
      p[2] = std::uint8_t(straight(v & 0xff));
      p[3] = std::uint8_t(a);
    }
  }
  return image;
}

}  // namespace parlune::platform::posix
