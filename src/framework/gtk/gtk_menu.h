#pragma once
// GTK menus built from menu specs: the tray's menu and the menus pages show over windows.

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "framework/backend.h"

namespace parlune::fw::gtk {

// Builds a menu of `items` (submenus included). Activating an item calls `on_activate`
// with `data`; menu_item_id tells which item it was. The menu is floating.
GtkWidget* build_menu(const std::vector<MenuItemSpec>& items, GCallback on_activate, gpointer data);
// The id of an item that build_menu made; null for others.
const char* menu_item_id(GtkWidget* item);
// Disconnects every handler with `data` from the items of `menu` and its submenus.
void disconnect_menu(GtkWidget* menu, gpointer data);

}  // namespace parlune::fw::gtk
