#pragma once

#include "config/app_context.h"

namespace parlune {

// The default window icon: a white disc with an orange rim and an orange mark on a
// transparent square, 16 x 16 RGBA, fixed in the program.
RgbaImage app_icon();

}  // namespace parlune
