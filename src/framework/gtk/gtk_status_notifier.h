#pragma once
// The tray icon as a StatusNotifierItem on the session bus, with its menu over
// com.canonical.dbusmenu: what GNOME (with the AppIndicator extension) and KDE Plasma
// show. It follows the StatusNotifierWatcher: registered whenever one is on the bus.
// Each item has object paths of its own, so the program's icon and those pages make
// never answer or signal for one another.

#include <gio/gio.h>

#include <functional>
#include <string>

#include "framework/backend.h"
#include "framework/gtk/gtk_owned.h"

namespace parlune::fw::gtk {

class StatusNotifierItem {
 public:
  struct Handlers {
    std::function<void(const TrayEvent&)> on_tray;
    std::function<void(const std::string& item_id)> on_menu;
    // True once a watcher has taken the item, false while none is there (or no bus).
    std::function<void(bool hosted)> on_hosted;
  };

  StatusNotifierItem(const TraySpec& tray, Handlers handlers);
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  void set_tooltip(const std::string& tooltip);
  void set_icon(const Image& icon);
  void set_menu(const MenuSpec& menu);
  void set_title(const std::string& title);
  void set_visible(bool visible);
  void set_menu_on_left_click(bool on_left);
  bool hosted() const { return hosted_; }
  // Waits until what was sent on the item's bus connection, replies included, is written.
  void flush();

 private:
  static void on_bus(GObject*, GAsyncResult* result, gpointer self);
  static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self);
  static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self);
  static void on_registered(GObject* source, GAsyncResult* result, gpointer self);
  static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* params, GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                   GError**, gpointer self);
  static void on_item_activated(GObject* item, guint, gpointer self);

  void start(Owned<GDBusConnection> connection);
  void register_with_watcher();
  void set_hosted(bool hosted);
  void emit(const char* signal, GVariant* parameters = nullptr);
  void build_menu();
  void add_items(GObject* parent, const std::vector<MenuItemSpec>& items);
  void drop_menu();

  Handlers handlers_;
  std::string id_;
  std::string tooltip_;
  std::string title_;
  bool visible_ = true;
  Image icon_;
  MenuSpec menu_;
  bool menu_on_left_click_ = false;
  std::string bus_name_;
  std::string item_path_;  // this item's own object, and its menu's
  std::string menu_path_;
  Owned<GCancellable> cancellable_;
  Owned<GDBusConnection> connection_;
  guint object_id_ = 0;
  guint name_id_ = 0;
  guint watch_id_ = 0;
  Owned<GObject> menu_server_;
  Owned<GObject> menu_root_;
  bool hosted_ = false;
};

}  // namespace parlune::fw::gtk
