#pragma once
// The tray icon of the GTK backend: a status icon with its tooltip, image and menu.

#include <string>
#include <vector>

#include "framework/gtk/gtk_backend_impl.h"

namespace parlune::fw::gtk {

class GtkTray {
 public:
  GtkTray(GtkBackend& backend, const TraySpec& tray);
  ~GtkTray();
  GtkTray(const GtkTray&) = delete;
  GtkTray& operator=(const GtkTray&) = delete;

  void set_tooltip(const std::string& tooltip);
  Status set_icon(const Image& icon);

  // The pieces, for tests that act as the user would.
  GObject* status_icon() const { return icon_; }
  GtkWidget* menu() const { return menu_; }
  const std::vector<GtkWidget*>& menu_items() const { return items_; }
  std::string tooltip() const;

 private:
  static gboolean on_button(GObject* icon, GdkEventButton* event, gpointer self);
  static void on_item(GtkMenuItem* item, gpointer self);

  GtkBackend& backend_;
  std::string id_;
  bool menu_on_left_click_;
  GObject* icon_ = nullptr;
  GtkWidget* menu_ = nullptr;
  std::vector<GtkWidget*> items_;
};

}  // namespace parlune::fw::gtk
