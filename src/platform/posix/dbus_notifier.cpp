// Desktop notifications through the freedesktop notification service on the session bus.
// Nothing waits here: the connection and the calls go on asynchronously on the waiting
// thread, and a bus or a service that does not answer gives an error after a short while.
#include <gio/gio.h>

#include <memory>
#include <vector>

#include "platform/notifier.h"
#include "platform/posix/glib_owned.h"
#include "platform/posix/runtime_loop.h"
#include "platform/posix/session_bus.h"
#include "platform/session_bus.h"

namespace parlune::platform {
namespace {

constexpr int kTimeoutMs = 2000;
constexpr const char* kUnavailable = "desktop notifications unavailable: ";

Error unavailable(std::string reason) { return make_error(kUnavailable + reason); }

Error unavailable(GError* error) { return unavailable(posix::take_dbus_error_text(error)); }

std::string valid_utf8(const std::string& text) {
  g_autofree gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  return valid;
}

// Everything but `notify` runs on the waiting thread, so the connection and the queue of
// notifications waiting for it need no lock, and no call holds a thread while it waits.
class DbusNotifier final : public Notifier, public std::enable_shared_from_this<DbusNotifier> {
 public:
  explicit DbusNotifier(std::string app_name) : app_name_(valid_utf8(app_name)) {}

  void notify(const Notification& notification, NotifyDone done) override {
    Pending pending{valid_utf8(notification.title), valid_utf8(notification.body.value_or("")), std::move(done)};
    // Read here: the environment belongs to the caller's side.
    std::optional<std::string> address = session_bus_address();
    auto queued = posix::run_on_runtime([self = shared_from_this(), address = std::move(address), pending]() mutable {
      self->send(std::move(address), std::move(pending));
    });
    if (!queued) pending.done(unavailable(queued.error_text()));
  }

 private:
  struct Pending {
    std::string title;
    std::string body;
    NotifyDone done;
  };

  // One connection, kept while it stays open; a new one after the bus went away.
  void send(std::optional<std::string> address, Pending pending) {
    if (connection_ && g_dbus_connection_is_closed(connection_.get())) connection_.reset();
    if (connection_ != nullptr) {
      call(std::move(pending));
      return;
    }
    waiting_.push_back(std::move(pending));
    if (connecting_) return;
    if (!address) {
      fail_waiting(unavailable("no session bus"));
      return;
    }
    connect(*address);
  }

  void connect(const std::string& address) {
    connecting_ = true;
    posix::connect_session_bus(address, kTimeoutMs, [self = shared_from_this()](Result<GDBusConnection*> connection) {
      self->connecting_ = false;
      if (!connection) return self->fail_waiting(unavailable(connection.error_text()));
      self->connection_.reset(*connection);
      std::vector<Pending> waiting = std::move(self->waiting_);
      self->waiting_.clear();
      for (Pending& pending : waiting) self->call(std::move(pending));
    });
  }

  void fail_waiting(const Error& error) {
    std::vector<Pending> waiting = std::move(waiting_);
    waiting_.clear();
    for (Pending& pending : waiting) pending.done(error);
  }

  void call(Pending pending) {
    const gchar* const no_actions[] = {nullptr};
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    GVariant* parameters = g_variant_new("(susss^asa{sv}i)", app_name_.c_str(), 0u, "", pending.title.c_str(),
                                         pending.body.c_str(), no_actions, &hints, -1);
    g_dbus_connection_call(connection_.get(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                           "org.freedesktop.Notifications", "Notify", parameters, G_VARIANT_TYPE("(u)"),
                           G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, on_reply,
                           new NotifyDone(std::move(pending.done)));
  }

  static void on_reply(GObject* connection, GAsyncResult* result, gpointer data) {
    std::unique_ptr<NotifyDone> done(static_cast<NotifyDone*>(data));
    GError* error = nullptr;
    g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, &error);
    if (reply == nullptr) return (*done)(unavailable(error));
    (*done)({});
  }

  std::string app_name_;
  posix::GObjectPtr<GDBusConnection> connection_;
  bool connecting_ = false;
  std::vector<Pending> waiting_;
};

}  // namespace

std::shared_ptr<Notifier> make_system_notifier(std::string app_name) {
  return std::make_shared<DbusNotifier>(std::move(app_name));
}

}  // namespace parlune::platform
