#pragma once
// The tray icon of the GTK backend, where the desktop shows it: a StatusNotifierItem
// while a watcher is on the session bus, the status icon (XEmbed) otherwise. It moves
// between the two as a watcher comes and goes.

#include <memory>
#include <string>
#include <vector>

#include "framework/gtk/gtk_backend_impl.h"
#include "framework/gtk/gtk_status_notifier.h"

namespace parlune::fw::gtk {

class GtkTray {
 public:
  GtkTray(GtkBackend& backend, const TraySpec& tray);
  ~GtkTray();
  GtkTray(const GtkTray&) = delete;
  GtkTray& operator=(const GtkTray&) = delete;

  void set_tooltip(const std::string& tooltip);
  void set_icon(const Image& icon);
  void set_menu(const MenuSpec& menu);
  void set_title(const std::string& title);
  void set_visible(bool visible);
  void set_menu_on_left_click(bool on_left);

  // The pieces, for tests that act as the user would. No status icon while it is not shown.
  GObject* status_icon() const { return icon_.get(); }
  GtkWidget* menu() const { return menu_.get(); }
  const std::vector<GtkWidget*>& menu_items() const { return items_; }
  const std::string& tooltip() const { return tooltip_; }
  const std::string& title() const { return title_; }
  // Whether a StatusNotifierWatcher has the icon (and the status icon is hidden).
  bool on_status_notifier() const { return item_ && item_->hosted(); }
  void flush_bus() {
    if (item_) item_->flush();
  }

 private:
  static gboolean on_button(GObject* icon, GdkEventButton* event, gpointer self);
  static void on_item(GtkMenuItem* item, gpointer self);
  void show_status_icon();
  void drop_status_icon();

  GtkBackend& backend_;
  std::string id_;
  bool menu_on_left_click_;
  bool visible_ = true;
  bool status_icon_wanted_ = false;  // no StatusNotifierWatcher hosts the icon
  std::string tooltip_;
  std::string title_;
  Owned<GdkPixbuf> pixbuf_;
  Owned<GObject> icon_;  // the status icon, while it is shown
  OwnedWidget menu_;     // sunk, so it is ours to destroy
  std::vector<GtkWidget*> items_;
  std::unique_ptr<StatusNotifierItem> item_;
};

}  // namespace parlune::fw::gtk
