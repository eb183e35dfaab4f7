#pragma once
// The one window-event handler: closing a window hides it.

#include "framework/app.h"

namespace parlune {

void handle_window_event(const fw::App& app, const fw::WindowEvent& event);

}  // namespace parlune
