/*
 * Turns a list of menu item specs into a GTK menu, building submenus recursively with the same
 * activation callback and data. Each item carries its spec's id as object data, which menu_item_id
 * reads back inside the callback. Once a menu is no longer wanted, disconnect_menu walks the same
 * tree and removes every handler that was connected with a given data pointer.
 */
#include "framework/gtk/gtk_menu.h"

#include "framework/gtk/gtk_pixbuf.h"

namespace parlune::fw::gtk {

namespace {

// Key for the id string stored on each item; the string is a copy freed with g_free when the item
// is destroyed.
const char* kItemId = "parlune-menu-item-id";

// Icon and accelerator sit beside the text in a row of their own.
void fill_row(GtkWidget* item, const MenuItemSpec& layout) {
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  if (layout.icon) {
    if (auto pixbuf = pixbuf_of(*layout.icon))
      gtk_box_pack_start(GTK_BOX(row), gtk_image_new_from_pixbuf(pixbuf.get()), FALSE, FALSE, 0);
  }
  GtkWidget* label = gtk_label_new(layout.text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);
  if (!layout.accelerator.empty()) {
    GtkWidget* keys = gtk_label_new(layout.accelerator.c_str());
    gtk_style_context_add_class(gtk_widget_get_style_context(keys), "accelerator");
    gtk_box_pack_end(GTK_BOX(row), keys, FALSE, FALSE, 0);
  }
  gtk_container_add(GTK_CONTAINER(item), row);
}

GtkWidget* make_item(const MenuItemSpec& layout, GCallback on_activate, gpointer data) {
  using Kind = MenuItemSpec::Kind;
  if (layout.kind == Kind::separator) return gtk_separator_menu_item_new();
  // An item with neither icon nor accelerator uses GTK's own label; otherwise it starts empty and
  // fill_row packs a box of icon, text and keys into it.
  const bool plain = !layout.icon && layout.accelerator.empty();
  GtkWidget* item = nullptr;
  if (layout.kind == Kind::check) {
    item = plain ? gtk_check_menu_item_new_with_label(layout.text.c_str()) : gtk_check_menu_item_new();
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), layout.checked);  // before "activate" is heard
  } else {
    item = plain ? gtk_menu_item_new_with_label(layout.text.c_str()) : gtk_menu_item_new();
  }
  if (!plain) fill_row(item, layout);
  gtk_widget_set_sensitive(item, layout.enabled);
  g_object_set_data_full(G_OBJECT(item), kItemId, g_strdup(layout.id.c_str()), g_free);
  // A submenu item gets no "activate" handler of its own; only its descendant leaves call
  // `on_activate`.
  if (layout.kind == Kind::submenu) {
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), build_menu(layout.items, on_activate, data));
  } else {
    g_signal_connect(item, "activate", on_activate, data);
  }
  return item;
}

}  // namespace

GtkWidget* build_menu(const std::vector<MenuItemSpec>& items, GCallback on_activate, gpointer data) {
  GtkWidget* menu = gtk_menu_new();
  for (const auto& layout : items) {
    GtkWidget* item = make_item(layout, on_activate, data);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    // Each item and its row are shown here; the menu itself is left for the caller to pop up.
    gtk_widget_show_all(item);
  }
  return menu;
}

const char* menu_item_id(GtkWidget* item) {
  return static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemId));
}

void disconnect_menu(GtkWidget* menu, gpointer data) {
  g_autoptr(GList) children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* child = children; child; child = child->next) {
    auto* item = GTK_WIDGET(child->data);
    // Removes every handler bound to `data`, then recurses into submenus, whose leaves were
    // connected with the same data.
    g_signal_handlers_disconnect_by_data(item, data);
    if (GTK_IS_MENU_ITEM(item))
      if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item))) disconnect_menu(sub, data);
  }
}

}  // namespace parlune::fw::gtk
