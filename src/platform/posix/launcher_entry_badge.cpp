/*
 * Shows an unread count on the program's taskbar button in two ways: the window's icon is redrawn
 * with the badge, and the count is sent as a launcher-entry Update signal on the session bus. The
 * bus connection lives in a Link that is shared with the connection attempt. publish holds the
 * Link's mutex and sends at once when connected; otherwise it stores the latest count and queues
 * one connection attempt on the runtime thread. When that connection arrives, connected sends the
 * stored count; when it fails, no new attempt starts for five seconds.
 */
#include "platform/posix/launcher_entry_badge.h"

#include <cairo.h>
#include <gio/gio.h>

#include "platform/posix/cairo_pixels.h"
#include "platform/posix/glib_owned.h"
#include "platform/posix/runtime_loop.h"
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
  OwnedSurface target = new_surface(kIconSize, kIconSize);
  OwnedCairo owned_cr(cairo_create(target.get()));
  cairo_t* cr = owned_cr.get();
  OwnedSurface base = surface_of(icon);
  // An empty icon is not drawn, which also avoids dividing by zero in the scale; the result is
  // then just the badge on a blank square.
  if (icon.width > 0 && icon.height > 0) {
    cairo_save(cr);
    // A 64 x 48 icon, for example, is scaled by 0.5 across and about 0.67 down to fill the 32 x 32
    // target.
    cairo_scale(cr, double(kIconSize) / icon.width, double(kIconSize) / icon.height);
    cairo_set_source_surface(cr, base.get(), 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
  }
  OwnedSurface overlay = surface_of(badge);
  // The badge's top-left corner sits at (16, 16), so a 16 x 16 badge fills the bottom-right
  // quarter.
  cairo_set_source_surface(cr, overlay.get(), kIconSize - kBadgeSize, kIconSize - kBadgeSize);
  cairo_paint(cr);
  owned_cr.reset();  // done drawing
  return image_of(target.get());
}

struct LauncherEntryBadge::Link {
  Link(std::string uri, std::string path) : app_uri(std::move(uri)), object_path(std::move(path)) {}

  Status emit(std::uint32_t count) {
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(count));
    g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(count > 0));
    GError* error = nullptr;
    // Queued for the connection's own thread; nothing here waits for the bus.
    if (!g_dbus_connection_emit_signal(connection.get(), nullptr, object_path.c_str(), kInterface, "Update",
                                       g_variant_new("(sa{sv})", app_uri.c_str(), &properties), &error))
      return make_error(take_dbus_error_text(error));
    return {};
  }

  void connected(Result<GDBusConnection*> made) {
    std::lock_guard lock(mutex);
    connecting = false;
    if (!made) {
      // No bus: the count waits for a later call to try again, not too often.
      retry_after = std::chrono::steady_clock::now() + kRetryPause;
      return;
    }
    connection.reset(*made);
    // Only the latest count is sent. A failure here is dropped, and the next publish finds the
    // connection and sends again.
    if (unsent) (void)emit(*unsent);
    unsent.reset();
  }

  const std::string app_uri;
  const std::string object_path;
  std::mutex mutex;
  GObjectPtr<GDBusConnection> connection;
  std::optional<std::uint32_t> unsent;
  bool connecting = false;
  std::chrono::steady_clock::time_point retry_after;
};

LauncherEntryBadge::LauncherEntryBadge(std::string desktop_id)
    : link_(std::make_shared<Link>("application://" + desktop_id,
                                   // The path docks expect: any path serves, this one is the convention.
                                   "/com/canonical/unity/launcherentry/" +
                                       std::to_string(g_str_hash(("application://" + desktop_id).c_str())))) {}

LauncherEntryBadge::~LauncherEntryBadge() = default;

Status LauncherEntryBadge::show(const TaskbarWindow& window, std::uint32_t count, const RgbaImage& badge) {
  Status icon;
  // A zero count puts back the plain icon; the icon is set only when the window offers a way to
  // set it.
  if (window.set_icon) icon = window.set_icon(count == 0 ? window.icon : compose_badge_icon(window.icon, badge));
  Status published = publish(count);
  // The count is published even when setting the icon failed; that failure is reported ahead of
  // the publish result.
  return icon ? published : icon;
}

Status LauncherEntryBadge::publish(std::uint32_t count) {
  Link& link = *link_;
  std::lock_guard lock(link.mutex);
  // A closed connection is dropped, so the count is kept and a new connection is made.
  if (link.connection && g_dbus_connection_is_closed(link.connection.get())) link.connection.reset();
  if (link.connection) return link.emit(count);
  link.unsent = count;
  // The waiting count is replaced, not queued: while a connection is pending or the pause runs,
  // only the last count will be sent.
  if (link.connecting || std::chrono::steady_clock::now() < link.retry_after) return {};
  // Read here: the environment belongs to the caller's side.
  auto address = session_bus_address();
  if (!address) {
    link.retry_after = std::chrono::steady_clock::now() + kRetryPause;
    return {};
  }
  link.connecting = true;
  // The lambda holds its own reference to the Link, so connected can still run safely on it after
  // the badge has been destroyed.
  auto queued = run_on_runtime([link = link_, address = std::move(*address)] {
    connect_session_bus(address, kConnectTimeoutMs,
                        [link](Result<GDBusConnection*> made) { link->connected(std::move(made)); });
  });
  if (!queued) {
    link.connecting = false;
    link.retry_after = std::chrono::steady_clock::now() + kRetryPause;
  }
  return {};
}

}  // namespace posix

std::shared_ptr<TaskbarBadge> make_system_taskbar_badge(std::string desktop_id) {
  return std::make_shared<posix::LauncherEntryBadge>(std::move(desktop_id));
}

}  // namespace parlune::platform
