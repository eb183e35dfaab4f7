#pragma once
// Between our RGBA pixels and cairo's premultiplied, native-endian ARGB32 surfaces.

#include <cairo.h>

#include <memory>

#include "base/rgba_image.h"

namespace parlune::platform::posix {

struct CairoSurfaceDestroy {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using OwnedSurface = std::unique_ptr<cairo_surface_t, CairoSurfaceDestroy>;
struct CairoDestroy {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
using OwnedCairo = std::unique_ptr<cairo_t, CairoDestroy>;

// A new ARGB32 image surface of this size.
OwnedSurface new_surface(int width, int height);

// A new image surface holding `image`; an empty image gives a surface of size 0.
OwnedSurface surface_of(const RgbaImage& image);

// The surface's pixels as straight (not premultiplied) RGBA.
RgbaImage image_of(cairo_surface_t* surface);

}  // namespace parlune::platform::posix
