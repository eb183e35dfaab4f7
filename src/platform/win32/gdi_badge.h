#pragma once
// The text disc drawn with GDI into the two bitmaps an icon is made of.

#include <windows.h>

#include <cstdint>

#include "base/result.h"
#include "base/rgba_image.h"
#include "platform/text_disc.h"

namespace parlune::platform::win32 {

// A colour bitmap (the disc and its text on black) and a one-bit mask (black on the
// disc, white elsewhere), both owned.
class IconBitmaps {
 public:
  IconBitmaps(HBITMAP colour, HBITMAP mask) : colour_(colour), mask_(mask) {}
  IconBitmaps(IconBitmaps&& other) noexcept;
  IconBitmaps& operator=(IconBitmaps&&) = delete;
  ~IconBitmaps();
  HBITMAP colour() const { return colour_; }
  HBITMAP mask() const { return mask_; }

 private:
  HBITMAP colour_;
  HBITMAP mask_;
};

// Draws `disc` step by step: the disc with a solid brush and pen, the text with
// DrawTextW (one line, centred both ways, transparent background), then the mask's disc.
Result<IconBitmaps> draw_icon_bitmaps(const TextDisc& disc);

// The bitmaps of an RGBA image as an icon wants them: opaque pixels on the colour
// bitmap and black in the mask; the rest black and white.
Result<IconBitmaps> icon_bitmaps_of(const RgbaImage& image);

// The icon's pixels as RGBA: opaque where the mask is black, clear elsewhere.
Result<RgbaImage> rgba_of(const IconBitmaps& bitmaps, std::uint32_t size);

}  // namespace parlune::platform::win32
