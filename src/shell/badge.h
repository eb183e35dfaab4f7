#pragma once
// The unread badge: the tray image with or without its red dot, and the small red disc
// with the count on the main window's taskbar button.

#include <cstdint>
#include <string>

#include "base/rgba_image.h"

namespace parlune {

// "1" to "99", or "99+" from 100 on; empty for 0.
std::string badge_text(std::uint32_t count);
// The height of the text's character cell in pixels: 11 for one digit, 9 for two, 8 for
// "99+"; 0 when there is no text.
int badge_font_height(std::uint32_t count);
// The 16 x 16 overlay: a red disc with the text in bold white, centred; the corners
// outside the disc transparent.
RgbaImage badge_image(std::uint32_t count);

// set_badge_count is declared with the other commands (shell/commands.h).

}  // namespace parlune
