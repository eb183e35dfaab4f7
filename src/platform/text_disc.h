#pragma once
// A filled disc with a short text centred on it, drawn with the system's fonts.

#include <cstdint>
#include <string>

#include "base/rgba_image.h"

namespace parlune::platform {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
};

struct TextDisc {
  std::uint32_t size = 16;  // the square the disc fills, in pixels
  Rgb disc;
  Rgb text_colour;
  std::string text;     // UTF-8, one line
  int font_height = 0;  // height of the character cell (ascent plus descent), in pixels
  std::string face;     // the font face as named on Windows; a metric-compatible face serves it here
  bool bold = false;
};

// Opaque inside the disc and fully transparent outside it; the text is clipped to the disc
// and centred as Windows centres one line in a box (whole-pixel cell top and advance).
RgbaImage draw_text_disc(const TextDisc& disc);

}  // namespace parlune::platform
