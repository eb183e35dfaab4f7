#pragma once
// Between our RGBA pixels and cairo's premultiplied, native-endian ARGB32 surfaces.

#include <cairo.h>

#include "base/rgba_image.h"

namespace parlune::platform::posix {

// A new image surface holding `image` (the caller destroys it); an empty image gives a
// surface of size 0.
cairo_surface_t* surface_of(const RgbaImage& image);

// The surface's pixels as straight (not premultiplied) RGBA.
RgbaImage image_of(cairo_surface_t* surface);

}  // namespace parlune::platform::posix
