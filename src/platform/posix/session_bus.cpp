/*
 * Finds the session bus address from the environment or the runtime folder's socket, and opens a
 * connection to it asynchronously on the waiting thread. connect_session_bus starts the connect
 * with a cancellable and a timeout source that cancels it. Both outcomes, success or cancellation,
 * reach on_connected, which drops the timer and calls `done` once.
 */
#include "platform/session_bus.h"
#include "platform/posix/glib_owned.h"
#include "platform/posix/session_bus.h"

#include <gio/gio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <memory>

namespace parlune::platform {

std::optional<std::string> session_bus_address() {
  const char* address = ::getenv("DBUS_SESSION_BUS_ADDRESS");
  // An empty variable counts as unset.
  if (address != nullptr && address[0] != '\0') return std::string(address);
  const char* runtime = ::getenv("XDG_RUNTIME_DIR");
  // A relative runtime folder is not used.
  if (runtime == nullptr || runtime[0] != '/') return std::nullopt;
  const std::string path = std::string(runtime) + "/bus";
  struct stat st {};
  // Only an existing socket counts; nothing is started when it is absent.
  if (::stat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return std::nullopt;
  // The path is escaped for D-Bus address syntax before it follows "unix:path=".
  g_autofree gchar* escaped = g_dbus_address_escape_value(path.c_str());
  return std::string("unix:path=") + escaped;
}

namespace posix {
namespace {

// Heap state for one connect: created in connect_session_bus, owned and freed by on_connected.
struct Attempt {
  BusConnected done;
  AttachedSource deadline;
};

void on_connected(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Attempt> attempt(static_cast<Attempt*>(data));
  // Drops the deadline first, so the timer is not left to fire after the attempt is finished.
  attempt->deadline.reset();
  GError* error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_finish(result, &error);
  if (connection == nullptr) return attempt->done(make_error(take_dbus_error_text(error)));
  attempt->done(connection);
}

gboolean on_deadline(gpointer data) {
  // Cancelling makes the pending connect finish with an error, which on_connected reports.
  g_cancellable_cancel(static_cast<GCancellable*>(data));
  return G_SOURCE_REMOVE;
}

}  // namespace

std::string take_dbus_error_text(GError* taken) {
  g_autoptr(GError) error = taken;
  // Strips the remote error name from the message so only the readable text remains.
  if (g_dbus_error_is_remote_error(error)) g_dbus_error_strip_remote_error(error);
  return error->message;
}

void connect_session_bus(const std::string& address, int timeout_ms, BusConnected done) {
  g_autoptr(GCancellable) cancellable = g_cancellable_new();
  AttachedSource deadline(g_timeout_source_new(guint(timeout_ms)));
  // The timer holds its own reference to the cancellable, released with the source, so it outlives
  // this function's reference.
  g_source_set_callback(deadline.get(), on_deadline, g_object_ref(cancellable), g_object_unref);
  // The thread default is the waiting thread's context when called as the header requires.
  g_source_attach(deadline.get(), g_main_context_get_thread_default());
  g_dbus_connection_new_for_address(address.c_str(),
                                    static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                    nullptr, cancellable, on_connected,
                                    new Attempt{std::move(done), std::move(deadline)});
}

}  // namespace posix

}  // namespace parlune::platform
