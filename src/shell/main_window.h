#pragma once
// Bringing the main window forward, as the tray, a second start, a notification
// click and the after-update greeting do.

#include "framework/app.h"

namespace parlune {

// Shows, restores and focuses `main`, in this order; every failure is dropped.
// Nothing happens when there is no main window.
void show_main_window(const fw::App& app);

}  // namespace parlune
