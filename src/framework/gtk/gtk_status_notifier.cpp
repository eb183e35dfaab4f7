/*
 * Publishes a tray icon on the session bus as a StatusNotifierItem, with its menu served through a
 * dbusmenu server. The constructor fetches the bus asynchronously; start then registers the item
 * object, builds the menu, owns a per-item bus name and watches for the watcher, and each
 * appearance of the watcher registers the item's path with it. Hosts read state through
 * on_get_property, so most setters store a value and emit the matching New signal. Clicks reach
 * handlers_.on_tray through on_method and menu picks reach handlers_.on_menu through
 * on_item_activated, all with `this` as callback data, which the destructor cuts off before the
 * object goes.
 */
#include "framework/gtk/gtk_status_notifier.h"

#include <libdbusmenu-glib/dbusmenu-glib.h>
#include <unistd.h>

#include <atomic>

#include "framework/gtk/gtk_pixbuf.h"
#include "platform/session_bus.h"

namespace parlune::fw::gtk {

namespace {

// Name and path of the watcher that hosts run; the item registers its path with it.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
// Object-data key under which each dbusmenu item keeps a copy of its spec's id, read back on
// activation.
constexpr const char* kItemIdKey = "parlune-menu-item-id";

// Every property is read-only, which is why start's vtable has no set-property handler.
constexpr const char* kItemXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

GDBusInterfaceInfo* item_interface() {
  // Parsed on first use and kept for the life of the process; the XML declares one interface, so
  // index 0 is it.
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
  return node->interfaces[0];
}

// Icons travel as ARGB32 in network byte order, rows top to bottom.
GVariant* pixmaps(const Image& image) {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
  // A malformed image gives an empty array, so hosts receive no pixmap at all.
  if (image.well_formed()) {
    std::string argb(image.rgba.size(), '\0');
    // Each RGBA pixel is rotated to ARGB: red 255, green 0, blue 0, alpha 128 becomes the bytes
    // 128, 255, 0, 0.
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
      argb[i] = char(image.rgba[i + 3]);
      argb[i + 1] = char(image.rgba[i]);
      argb[i + 2] = char(image.rgba[i + 1]);
      argb[i + 3] = char(image.rgba[i + 2]);
    }
    // The bytes are copied out of `argb`, and the floating value is taken over by the builder.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&list, "(ii@ay)", int(image.width), int(image.height), bytes);
  }
  return g_variant_builder_end(&list);
}

// An empty a(iiay), sent for the overlay, attention and tooltip images that this item never sets.
GVariant* no_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// A menu label shows its text as it is: an underscore is no mnemonic.
std::string menu_label(const std::string& text) {
  std::string out;
  // Each underscore is doubled: "Save_As" becomes "Save__As".
  for (char c : text) {
    out += c;
    if (c == '_') out += '_';
  }
  return out;
}

// Every item of the process has a number of its own, which its bus name and the object
// paths of the item and its menu carry: one connection serves them all, and a path
// shared by two items would let one answer, and signal, for the other.
int next_item_number() {
  // Atomic, so items made on different threads still get distinct numbers; the first item gets 1.
  static std::atomic<int> next{0};
  return ++next;
}

}  // namespace

StatusNotifierItem::StatusNotifierItem(const TraySpec& tray, Handlers handlers)
    : handlers_(std::move(handlers)),
      id_(tray.id),
      tooltip_(tray.tooltip),
      icon_(tray.icon),
      menu_(tray.menu),
      menu_on_left_click_(tray.menu_on_left_click) {
  // With process id 4200 and number 3 the names are org.kde.StatusNotifierItem-4200-3,
  // /StatusNotifierItem/3 and /MenuBar/3.
  const std::string number = std::to_string(next_item_number());
  bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + number;
  item_path_ = "/StatusNotifierItem/" + number;
  menu_path_ = "/MenuBar/" + number;
  // Never start a bus of our own: without one the item simply has no host.
  if (!platform::session_bus_address()) return;
  // Kept so the destructor can cancel the bus lookup and the watcher registration, whose callbacks
  // receive a raw `this`.
  cancellable_ = adopt(g_cancellable_new());
  g_bus_get(G_BUS_TYPE_SESSION, cancellable_.get(), on_bus, this);
}

// A call still under way answers into the cancelled state and leaves `this` alone.
// Hosts forget an item only when its connection goes, and the connection stays for the
// program's other icons: a passive item is one they hide.
StatusNotifierItem::~StatusNotifierItem() {
  // Only a registered, visible item announces Passive, so hosts hide it while the shared
  // connection lives on.
  if (object_id_ && visible_) emit("NewStatus", g_variant_new("(s)", "Passive"));
  // Cancelled first, so pending bus and registration callbacks see a cancelled error and return
  // without touching `this`.
  if (cancellable_) g_cancellable_cancel(cancellable_.get());
  if (watch_id_) g_bus_unwatch_name(watch_id_);
  if (name_id_) g_bus_unown_name(name_id_);
  // After this, method calls and property reads on the path no longer reach this object.
  if (object_id_) g_dbus_connection_unregister_object(connection_.get(), object_id_);
  // Disconnects the menu items' handlers that hold `this`.
  drop_menu();
}

void StatusNotifierItem::flush() {
  // Blocks until queued outgoing messages, such as a final NewStatus, are written; does nothing
  // before the bus is reached.
  if (connection_) g_dbus_connection_flush_sync(connection_.get(), nullptr, nullptr);
}

void StatusNotifierItem::on_bus(GObject*, GAsyncResult* result, gpointer data) {
  g_autoptr(GError) error = nullptr;
  auto connection = adopt(g_bus_get_finish(result, &error));
  if (!connection) {
    // A cancelled lookup means the item may be gone, so `data` is not touched; any other failure
    // reports the item unhosted.
    if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
      static_cast<StatusNotifierItem*>(data)->set_hosted(false);
    return;
  }
  static_cast<StatusNotifierItem*>(data)->start(std::move(connection));
}

void StatusNotifierItem::start(Owned<GDBusConnection> connection) {
  connection_ = std::move(connection);
  // One static table serves every item; `this` travels as the registration's user data.
  static const GDBusInterfaceVTable vtable = {on_method, on_get_property, nullptr, {}};
  object_id_ = g_dbus_connection_register_object(connection_.get(), item_path_.c_str(), item_interface(), &vtable, this,
                                                 nullptr, nullptr);

  // The menu server exists only once connected, and build_menu checks for it before building.
  menu_server_ = adopt(G_OBJECT(dbusmenu_server_new(menu_path_.c_str())));
  build_menu();

  name_id_ = g_bus_own_name_on_connection(connection_.get(), bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, nullptr,
                                          nullptr, nullptr, nullptr);
  // Watched last, after the object and menu exist, so a watcher already on the bus finds both when
  // on_watcher_appeared registers at once.
  watch_id_ = g_bus_watch_name_on_connection(connection_.get(), kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                             on_watcher_appeared, on_watcher_vanished, this, nullptr);
}

void StatusNotifierItem::add_items(GObject* parent, const std::vector<MenuItemSpec>& items) {
  using Kind = MenuItemSpec::Kind;
  // Appends one dbusmenu item per spec to `parent`, in order, recursing into submenus.
  for (const auto& entry : items) {
    // Holds the reference made here until the end of the iteration, after the item is appended.
    const Owned<DbusmenuMenuitem> owned(dbusmenu_menuitem_new());
    DbusmenuMenuitem* item = owned.get();
    // A separator carries only its type: no label, id or activation handler.
    if (entry.kind == Kind::separator) {
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, DBUSMENU_CLIENT_TYPES_SEPARATOR);
    } else {
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, menu_label(entry.text).c_str());
      dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, entry.enabled);
      if (entry.kind == Kind::check) {
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE, DBUSMENU_MENUITEM_TOGGLE_CHECK);
        dbusmenu_menuitem_property_set_int(
            item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
            entry.checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
      }
      // Without a well-formed image, or when PNG encoding fails, the item simply has no icon.
      if (entry.icon) {
        // Menu icons travel as PNG.
        g_autofree gchar* png = nullptr;
        gsize size = 0;
        if (auto pixbuf = pixbuf_of(*entry.icon);
            pixbuf && gdk_pixbuf_save_to_buffer(pixbuf.get(), &png, &size, "png", nullptr, nullptr))
          dbusmenu_menuitem_property_set_byte_array(item, DBUSMENU_MENUITEM_PROP_ICON_DATA,
                                                    reinterpret_cast<const guchar*>(png), size);
      }
      // Every non-separator item, submenus included, keeps a copy of its id, freed with the item.
      g_object_set_data_full(G_OBJECT(item), kItemIdKey, g_strdup(entry.id.c_str()), g_free);
      // A submenu item gets children instead of an activation handler, so only leaves report
      // picks.
      if (entry.kind == Kind::submenu) {
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY,
                                       DBUSMENU_MENUITEM_CHILD_DISPLAY_SUBMENU);
        add_items(G_OBJECT(item), entry.items);
      } else {
        // Connected with `this` as data, which is what drop_menu disconnects by.
        g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_item_activated), this);
      }
    }
    dbusmenu_menuitem_child_append(DBUSMENU_MENUITEM(parent), item);
  }
}

void StatusNotifierItem::build_menu() {
  // Before the bus connection there is no server; set_menu then only stores menu_, and start
  // builds from it.
  if (!menu_server_) return;
  auto root = adopt(G_OBJECT(dbusmenu_menuitem_new()));
  add_items(root.get(), menu_.items);
  // The new root is shown before the old one is dropped, so the server always has a root to show.
  dbusmenu_server_set_root(DBUSMENU_SERVER(menu_server_.get()), DBUSMENU_MENUITEM(root.get()));
  drop_menu();
  menu_root_ = std::move(root);
}

// Forgets the shown menu's items; the server keeps its own reference to a root it shows.
void StatusNotifierItem::drop_menu() {
  if (!menu_root_) return;
  // Depth-first with an explicit stack; the root's descendants are each visited once.
  std::vector<DbusmenuMenuitem*> pending{DBUSMENU_MENUITEM(menu_root_.get())};
  while (!pending.empty()) {
    DbusmenuMenuitem* item = pending.back();
    pending.pop_back();
    for (GList* child = dbusmenu_menuitem_get_children(item); child; child = child->next) {
      // Every handler carrying `this` is cut, so an item outliving this reference cannot call into
      // a destroyed item.
      g_signal_handlers_disconnect_by_data(child->data, this);
      pending.push_back(DBUSMENU_MENUITEM(child->data));
    }
  }
  menu_root_.reset();
}

void StatusNotifierItem::on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
  // Runs on every appearance, a restarted watcher included, so the item registers again each time.
  static_cast<StatusNotifierItem*>(data)->register_with_watcher();
}

void StatusNotifierItem::on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
  // Reports unhosted until a watcher appears and accepts the registration again.
  static_cast<StatusNotifierItem*>(data)->set_hosted(false);
}

// Registered by the item's object path: the watcher takes the caller's unique name, which
// it can reach at once, with that path. The well-known name is owned beside it for hosts
// that look for it.
void StatusNotifierItem::register_with_watcher() {
  // Uses the destructor's cancellable, so a reply arriving after destruction reaches on_registered
  // as cancelled.
  g_dbus_connection_call(connection_.get(), kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", item_path_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                         cancellable_.get(), on_registered, this);
}

void StatusNotifierItem::on_registered(GObject* source, GAsyncResult* result, gpointer data) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  // Any reply counts as hosted; an error other than cancellation counts as unhosted, and
  // cancellation leaves `data` untouched.
  if (reply) return static_cast<StatusNotifierItem*>(data)->set_hosted(true);
  if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
    static_cast<StatusNotifierItem*>(data)->set_hosted(false);
}

void StatusNotifierItem::set_hosted(bool hosted) {
  // Stored and forwarded on every result, so on_hosted may be called repeatedly with the same
  // value.
  hosted_ = hosted;
  if (handlers_.on_hosted) handlers_.on_hosted(hosted);
}

// Activate is a left-button release and SecondaryActivate a middle click, as the
// status icon reports them; ContextMenu is a right click (hosts show the menu themselves).
void StatusNotifierItem::on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                                   GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  // Every call is answered at once with an empty reply, before any handler runs, so the host never
  // waits on it.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  std::optional<MouseButton> button;
  if (g_strcmp0(method, "Activate") == 0) button = MouseButton::left;
  if (g_strcmp0(method, "SecondaryActivate") == 0) button = MouseButton::middle;
  if (g_strcmp0(method, "ContextMenu") == 0) button = MouseButton::right;
  // Scroll, any other method, or a missing tray handler ends here after the reply.
  if (!button || !self->handlers_.on_tray) return;
  TrayEvent event;
  event.kind = TrayEvent::Kind::click;
  event.id = self->id_;
  event.button = *button;
  // Each call becomes a single click event, reported as a release and carrying the item's id.
  event.state = ButtonState::up;
  self->handlers_.on_tray(event);
}

GVariant* StatusNotifierItem::on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                              const gchar* name, GError**, gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  // Each read is built from the current state, so setters only need to signal a change.
  const std::string property = name;
  if (property == "Category") return g_variant_new_string("ApplicationStatus");
  if (property == "Id")
    return g_variant_new_string((std::string(g_get_prgname() ? g_get_prgname() : "app") + "-" + self->id_).c_str());
  if (property == "Title") {
    // An empty title falls back to the application name, then to an empty string.
    const char* title = self->title_.empty() ? g_get_application_name() : self->title_.c_str();
    return g_variant_new_string(title ? title : "");
  }
  if (property == "Status") return g_variant_new_string(self->visible_ ? "Active" : "Passive");
  if (property == "WindowId") return g_variant_new_int32(0);
  // Converted from icon_ on every read.
  if (property == "IconPixmap") return pixmaps(self->icon_);
  if (property == "OverlayIconPixmap" || property == "AttentionIconPixmap") return no_pixmaps();
  if (property == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), self->tooltip_.c_str(), "");
  // A host that treats the item as a menu opens it on a left click instead of activating.
  if (property == "ItemIsMenu") return g_variant_new_boolean(self->menu_on_left_click_);
  if (property == "Menu") return g_variant_new_object_path(self->menu_path_.c_str());
  return g_variant_new_string("");  // the icon names and the theme path: none
}

void StatusNotifierItem::on_item_activated(GObject* item, guint, gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  // Set by add_items; an item without it reports nothing.
  const auto* id = static_cast<const char*>(g_object_get_data(item, kItemIdKey));
  if (id && self->handlers_.on_menu) self->handlers_.on_menu(id);
}

void StatusNotifierItem::emit(const char* signal, GVariant* parameters) {
  // A floating value is taken over, so it is freed whether or not a connection exists to send it.
  g_autoptr(GVariant) held = parameters ? g_variant_ref_sink(parameters) : nullptr;  // sent or not
  // Emitted with no destination on the item's own path, so only this item's listeners re-read it.
  if (connection_)
    g_dbus_connection_emit_signal(connection_.get(), nullptr, item_path_.c_str(), kItemInterface, signal, held,
                                  nullptr);
}

void StatusNotifierItem::set_menu(const MenuSpec& menu) {
  // No signal: the menu is served by the dbusmenu server, which build_menu gives a new root.
  menu_ = menu;
  build_menu();
}

void StatusNotifierItem::set_title(const std::string& title) {
  title_ = title;
  emit("NewTitle");
}

// Hosts hide a passive item.
void StatusNotifierItem::set_visible(bool visible) {
  visible_ = visible;
  emit("NewStatus", g_variant_new("(s)", visible ? "Active" : "Passive"));
}

// Emits nothing; hosts see the new value only when they next read ItemIsMenu.
void StatusNotifierItem::set_menu_on_left_click(bool on_left) { menu_on_left_click_ = on_left; }

void StatusNotifierItem::set_tooltip(const std::string& tooltip) {
  tooltip_ = tooltip;
  emit("NewToolTip");
}

void StatusNotifierItem::set_icon(const Image& icon) {
  // Hosts re-read IconPixmap after NewIcon, which converts this image afresh.
  icon_ = icon;
  emit("NewIcon");
}

}  // namespace parlune::fw::gtk
