#include "platform/posix/launcher_entry_badge.h"

#include <cairo.h>
#include <gio/gio.h>

#include "platform/posix/cairo_pixels.h"
#include "platform/posix/session_bus.h"
#include "platform/session_bus.h"

namespace parlune::platform {
namespace posix {
namespace {

constexpr int kIconSize = 32;
constexpr int kBadgeSize = 16;
constexpr int kConnectTimeoutMs = 2000;
constexpr auto kRetryPause = std::chrono::seconds(5);
constexpr const char* kInterface = "com.canonical.Unity.LauncherEntry";

}  // namespace

RgbaImage compose_badge_icon(const RgbaImage& icon, const RgbaImage& badge) {
  cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kIconSize, kIconSize);
  cairo_t* cr = cairo_create(target);
  cairo_surface_t* base = surface_of(icon);
  if (icon.width > 0 && icon.height > 0) {
    cairo_save(cr);
    cairo_scale(cr, double(kIconSize) / icon.width, double(kIconSize) / icon.height);
    cairo_set_source_surface(cr, base, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
  }
  cairo_surface_destroy(base);
  cairo_surface_t* overlay = surface_of(badge);
  cairo_set_source_surface(cr, overlay, kIconSize - kBadgeSize, kIconSize - kBadgeSize);
  cairo_paint(cr);
  cairo_surface_destroy(overlay);
  cairo_destroy(cr);
  RgbaImage composed = image_of(target);
  cairo_surface_destroy(target);
  return composed;
}

LauncherEntryBadge::LauncherEntryBadge(std::string desktop_id)
    : app_uri_("application://" + desktop_id),
      // The path docks expect: any path serves, this one is the convention.
      object_path_("/com/canonical/unity/launcherentry/" + std::to_string(g_str_hash(app_uri_.c_str()))) {}

LauncherEntryBadge::~LauncherEntryBadge() {
  std::thread connector;
  {
    std::lock_guard lock(mutex_);
    connector = std::move(connector_);
  }
  if (connector.joinable()) connector.join();
  if (connection_ != nullptr) g_object_unref(connection_);
}

Status LauncherEntryBadge::show(const TaskbarWindow& window, std::uint32_t count, const RgbaImage& badge) {
  Status icon;
  if (window.set_icon) icon = window.set_icon(count == 0 ? window.icon : compose_badge_icon(window.icon, badge));
  Status published = publish(count);
  return icon ? published : icon;
}

Status LauncherEntryBadge::emit(GDBusConnection* connection, std::uint32_t count) {
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(count));
  g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(count > 0));
  GError* error = nullptr;
  // Queued for the connection's own thread; nothing here waits for the bus.
  if (!g_dbus_connection_emit_signal(connection, nullptr, object_path_.c_str(), kInterface, "Update",
                                     g_variant_new("(sa{sv})", app_uri_.c_str(), &properties), &error))
    return make_error(take_dbus_error_text(error));
  return {};
}

Status LauncherEntryBadge::publish(std::uint32_t count) {
  std::lock_guard lock(mutex_);
  if (connection_ != nullptr && g_dbus_connection_is_closed(connection_)) g_clear_object(&connection_);
  if (connection_ != nullptr) return emit(connection_, count);
  unsent_ = count;
  if (!connecting_ && std::chrono::steady_clock::now() >= retry_after_) {
    if (connector_.joinable()) connector_.join();  // the last attempt has ended
    connecting_ = true;
    connector_ = std::thread([this] { connect(); });
  }
  return {};
}

void LauncherEntryBadge::connect() {
  auto address = session_bus_address();
  auto connection = address ? connect_session_bus(*address, kConnectTimeoutMs)
                            : Result<GDBusConnection*>(make_error("no session bus"));
  std::lock_guard lock(mutex_);
  connecting_ = false;
  if (!connection) {
    // No bus: the count waits for a later call to try again, not too often.
    retry_after_ = std::chrono::steady_clock::now() + kRetryPause;
    return;
  }
  connection_ = *connection;
  if (unsent_) (void)emit(connection_, *unsent_);
  unsent_.reset();
}

}  // namespace posix

std::shared_ptr<TaskbarBadge> make_system_taskbar_badge(std::string desktop_id) {
  return std::make_shared<posix::LauncherEntryBadge>(std::move(desktop_id));
}

}  // namespace parlune::platform
