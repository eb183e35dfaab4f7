#pragma once
// What the framework tells the page commands of: a window's page replaced by another,
// and a click on an item of a menu that a page made.

#include <string_view>

#include "framework/events.h"

namespace parlune::fw {
class App;
}

namespace parlune::fw::commands {

// Events named so are the program's own (its menus' and tray icons' clicks): pages listen
// to them, but never emit them.
inline constexpr std::string_view kProgramEventPrefix = "parlune://";

// Releases every resource the page in `label` made: its page is gone.
void page_changed(const App& app, std::string_view label);
// Hands a click on a page-made menu item to the page that made the item.
void page_menu_event(const App& app, const MenuEvent& event);

}  // namespace parlune::fw::commands
