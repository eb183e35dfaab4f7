#pragma once

#include "base/rgba_image.h"

namespace parlune::fw {

// The same pixels the platform layer works with.
using Image = RgbaImage;

}  // namespace parlune::fw
