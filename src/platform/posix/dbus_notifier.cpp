// Desktop notifications through the freedesktop notification service on the session bus.
// Every wait is bounded: a bus or a service that does not answer gives an error, so a
// caller on the event loop is held up a short while at most.
#include <gio/gio.h>

#include <mutex>

#include "platform/notifier.h"
#include "platform/posix/session_bus.h"
#include "platform/session_bus.h"

namespace parlune::platform {
namespace {

constexpr int kTimeoutMs = 2000;
constexpr const char* kUnavailable = "desktop notifications unavailable: ";

Error unavailable(std::string reason) { return make_error(kUnavailable + reason); }

Error unavailable(GError* error) { return unavailable(posix::take_dbus_error_text(error)); }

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
      auto connection = posix::connect_session_bus(*address, kTimeoutMs);
      if (!connection) return unavailable(connection.error_text());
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
