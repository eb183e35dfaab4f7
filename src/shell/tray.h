#pragma once
// The tray icon `main`, its menu and the handlers of both.

#include "framework/app.h"

namespace parlune {

inline constexpr const char kTrayId[] = "main";
inline constexpr const char kShowItemId[] = "show";
inline constexpr const char kQuitItemId[] = "quit";

// Builds the tray icon with its two-item menu and installs the two handlers below.
// The first failure to create an item, the menu or the icon is the result.
Status build_main_tray(const fw::App& app);

// Only the release of a left click brings `main` forward.
void handle_tray_click(const fw::App& app, const fw::TrayEvent& event);
// "show" brings `main` forward; "quit" ends the program with exit code 0.
void handle_tray_menu(const fw::App& app, const fw::MenuEvent& event);

}  // namespace parlune
