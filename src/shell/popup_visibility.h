#pragma once
// When a window last showed itself, and the fixed way of bringing one forward.
// A chat pop-up's delayed show reads the record to learn whether its page has
// shown the window in the meantime.

#include <chrono>
#include <string_view>

#include "framework/app.h"

namespace parlune {

using ShownClock = std::chrono::steady_clock;

// Stores now as the time `label` was last shown, replacing an earlier record.
void record_shown(std::string_view label);
// True when `label` was recorded at or after `since`.
bool shown_since(std::string_view label, ShownClock::time_point since);

// Unminimize, show, set_focus, in this order; every failure is dropped.
void bring_to_front(const fw::Window& window);

}  // namespace parlune
