#pragma once
// The two tray images, 128 x 128 RGBA PNG, drawn at build time by tools/draw_tray_icons.

#include <cstdint>
#include <span>

namespace parlune {

// The round mark with the red unread dot in its top-right corner.
std::span<const std::uint8_t> tray_badge_png();
// The same mark without the dot.
std::span<const std::uint8_t> tray_plain_png();

}  // namespace parlune
