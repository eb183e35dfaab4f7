"""A StatusNotifierWatcher of the test's own, and a client of the items it registers
(their properties, methods and com.canonical.dbusmenu menus), on a private session bus.
The watcher also records every NewStatus an item sends, with the path it came from."""

import threading

from gi.repository import Gio, GLib

WATCHER = "org.kde.StatusNotifierWatcher"
WATCHER_XML = """<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
</interface></node>"""
FLAGS = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION


class Watcher:
    """Owns the watcher's name on its own connection, served from its own thread; close() lets it go."""

    def __init__(self, address):
        self.items = []  # (bus name, object path) of each registration, in order
        self.statuses = []  # (sender, object path, status) of each NewStatus
        self.changed = threading.Condition()
        self.context = GLib.MainContext()
        self.loop = GLib.MainLoop(self.context)
        self.ready = threading.Event()
        self.thread = threading.Thread(target=self._serve, args=(address,), daemon=True)
        self.thread.start()
        self.ready.wait(30)

    def _serve(self, address):
        self.context.push_thread_default()
        self.connection = Gio.DBusConnection.new_for_address_sync(address, FLAGS, None, None)
        info = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]
        self.connection.register_object("/StatusNotifierWatcher", info, self._method, self._property, None)
        self.connection.signal_subscribe(None, "org.kde.StatusNotifierItem", "NewStatus", None, None,
                                         Gio.DBusSignalFlags.NONE, self._status)
        self.connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "RequestName", GLib.Variant("(su)", (WATCHER, 4)), None,
                                  Gio.DBusCallFlags.NONE, 5000, None)
        self.ready.set()
        self.loop.run()

    def _method(self, connection, sender, path, interface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            service = params.unpack()[0]
            # An object path names an item of the caller; a bus name has the item at the usual path.
            item = (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
            with self.changed:
                self.items.append(item)
                self.changed.notify_all()
        invocation.return_value(None)

    def _status(self, connection, sender, path, interface, signal, params):
        with self.changed:
            self.statuses.append((sender, path, params.unpack()[0]))
            self.changed.notify_all()

    def _property(self, connection, sender, path, interface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", [bus + path for bus, path in self.items])
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        return GLib.Variant("i", 0)

    def wait_for_item(self, timeout=30):
        with self.changed:
            self.changed.wait_for(lambda: self.items, timeout)
            return self.items[-1] if self.items else None

    def wait_for_items(self, count, timeout=60):
        """The registrations once there are `count` of them (or what there is after `timeout`)."""
        with self.changed:
            self.changed.wait_for(lambda: len(self.items) >= count, timeout)
            return list(self.items)

    def wait_for_status(self, wanted, timeout=30):
        """The NewStatus signals once one that `wanted` accepts has come."""
        with self.changed:
            self.changed.wait_for(lambda: any(wanted(s) for s in self.statuses), timeout)
            return list(self.statuses)

    def close(self):
        if self.loop.is_running():
            self.connection.close_sync(None)
            self.loop.quit()
            self.thread.join(10)


class ItemClient:
    """Calls on a registered item, as a tray host would; `item` names another one of the same bus."""

    def __init__(self, address, item):
        self.item = item
        self.connection = Gio.DBusConnection.new_for_address_sync(address, FLAGS, None, None)

    def _call(self, bus_name, path, interface, method, args, reply=None):
        return self.connection.call_sync(bus_name, path, interface, method, args,
                                         GLib.VariantType(reply) if reply else None,
                                         Gio.DBusCallFlags.NONE, 5000, None)

    def get(self, name, item=None):
        bus_name, path = item or self.item
        return self._call(bus_name, path, "org.freedesktop.DBus.Properties", "Get",
                          GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", name))).unpack()[0]

    def call(self, method, x, y):
        bus_name, path = self.item
        self._call(bus_name, path, "org.kde.StatusNotifierItem", method, GLib.Variant("(ii)", (x, y)))

    def menu(self, item=None):
        """The menu's items: (id, label, enabled), in order."""
        bus_name = (item or self.item)[0]
        _, (root, _, children) = self._call(bus_name, self.get("Menu", item), "com.canonical.dbusmenu", "GetLayout",
                                            GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))").unpack()
        return [(child[0], child[1].get("label", ""), child[1].get("enabled", True)) for child in children]

    def click(self, item_id):
        self._call(self.item[0], self.get("Menu"), "com.canonical.dbusmenu", "Event",
                   GLib.Variant("(isvu)", (item_id, "clicked", GLib.Variant("s", ""), 0)))

    def close(self):
        self.connection.close_sync(None)
