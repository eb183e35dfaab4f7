#pragma once
// The one window-event handler: closing a window hides it, and files dropped on a
// window are admitted for reading and handed to its page.

#include <string>
#include <vector>

#include "framework/app.h"

namespace parlune {

void handle_window_event(const fw::App& app, const fw::WindowEvent& event);

// The script that hands the page its dropped paths (texts) as a compact JSON array.
std::string file_drop_script(const std::vector<std::string>& texts);

}  // namespace parlune
