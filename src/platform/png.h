#pragma once
// Decoding PNG images with the system's decoder.

#include <cstdint>
#include <span>

#include "base/result.h"
#include "base/rgba_image.h"

namespace parlune::platform {

// The image as RGBA (an image without alpha comes out opaque), or the decoder's error.
Result<RgbaImage> decode_png(std::span<const std::uint8_t> png);

}  // namespace parlune::platform
