// Desktop notifications through the freedesktop notification service on the session bus.
// Every wait is bounded: a bus or a service that does not answer gives an error, so a
// caller on the event loop is held up a short while at most.
#include <gio/gio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <mutex>

#include "platform/notifier.h"
#include "platform/session_bus.h"

namespace parlune::platform {
namespace {

constexpr int kTimeoutMs = 2000;
constexpr const char* kUnavailable = "desktop notifications unavailable: ";

Error unavailable(std::string reason) { return make_error(kUnavailable + reason); }

Error unavailable(GError* error) {
  if (g_dbus_error_is_remote_error(error)) g_dbus_error_strip_remote_error(error);
  Error result = unavailable(std::string(error->message));
  g_error_free(error);
  return result;
}

void on_connected(GObject*, GAsyncResult* result, gpointer data) {
  *static_cast<GAsyncResult**>(data) = G_ASYNC_RESULT(g_object_ref(result));
}

gboolean on_deadline(gpointer data) {
  g_cancellable_cancel(static_cast<GCancellable*>(data));
  return G_SOURCE_REMOVE;
}

// Connects on a private main context, so the wait neither runs nor blocks anyone else's
// sources, and is cut off at the time-out.
Result<GDBusConnection*> connect(const std::string& address) {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GCancellable* cancellable = g_cancellable_new();
  GSource* deadline = g_timeout_source_new(kTimeoutMs);
  g_source_set_callback(deadline, on_deadline, cancellable, nullptr);
  g_source_attach(deadline, context);

  GAsyncResult* result = nullptr;
  g_dbus_connection_new_for_address(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancellable, on_connected, &result);
  while (result == nullptr) g_main_context_iteration(context, TRUE);

  GError* error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_finish(result, &error);
  g_object_unref(result);
  g_source_destroy(deadline);
  g_source_unref(deadline);
  g_object_unref(cancellable);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  if (connection == nullptr) return unavailable(error);
  return connection;
}

std::string valid_utf8(const std::string& text) {
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string result(valid);
  g_free(valid);
  return result;
}

class DbusNotifier final : public Notifier {
 public:
  explicit DbusNotifier(std::string app_name) : app_name_(valid_utf8(app_name)) {}
  ~DbusNotifier() override {
    if (connection_ != nullptr) g_object_unref(connection_);
  }

  Status notify(const Notification& notification) override {
    auto connection = shared_connection();
    if (!connection) return connection.error();
    std::string title = valid_utf8(notification.title);
    std::string body = valid_utf8(notification.body.value_or(""));
    const gchar* const no_actions[] = {nullptr};
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    GVariant* parameters = g_variant_new("(susss^asa{sv}i)", app_name_.c_str(), 0u, "", title.c_str(),
                                         body.c_str(), no_actions, &hints, -1);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        *connection, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "Notify", parameters, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
        kTimeoutMs, nullptr, &error);
    g_object_unref(*connection);
    if (reply == nullptr) return unavailable(error);
    g_variant_unref(reply);
    return {};
  }

 private:
  // One connection, kept while it stays open; a new one after the bus went away.
  Result<GDBusConnection*> shared_connection() {
    std::lock_guard lock(mutex_);
    if (connection_ != nullptr && g_dbus_connection_is_closed(connection_)) g_clear_object(&connection_);
    if (connection_ == nullptr) {
      auto address = session_bus_address();
      if (!address) return unavailable("no session bus");
      auto connection = connect(*address);
      if (!connection) return connection.error();
      connection_ = *connection;
    }
    return G_DBUS_CONNECTION(g_object_ref(connection_));
  }

  std::string app_name_;
  std::mutex mutex_;
  GDBusConnection* connection_ = nullptr;
};

}  // namespace

std::shared_ptr<Notifier> make_system_notifier(std::string app_name) {
  return std::make_shared<DbusNotifier>(std::move(app_name));
}

}  // namespace parlune::platform
