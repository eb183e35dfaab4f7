#pragma once
// The taskbar badge on Linux desktops: drawn onto the window's icon, and the count
// published for the program's desktop entry with the launcher-entry D-Bus signal, which
// docks and task managers show on the program's button.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/taskbar_badge.h"

// GIO's connection type, named without its headers.
typedef struct _GDBusConnection GDBusConnection;

namespace parlune::platform::posix {

// The icon scaled to 32 x 32 with the 16 x 16 badge in its bottom-right quarter: the
// proportions of a Windows taskbar icon and its overlay.
RgbaImage compose_badge_icon(const RgbaImage& icon, const RgbaImage& badge);

class LauncherEntryBadge final : public TaskbarBadge {
 public:
  explicit LauncherEntryBadge(std::string desktop_id);
  ~LauncherEntryBadge() override;

  Status show(const TaskbarWindow& window, std::uint32_t count, const RgbaImage& badge) override;

 private:
  // Sends at once when connected; otherwise keeps the latest count and connects on the
  // waiting thread, so the caller never waits for the bus.
  Status publish(std::uint32_t count);

  // Shared with a connection attempt, which may end after the badge is gone.
  struct Link;
  const std::shared_ptr<Link> link_;
};

}  // namespace parlune::platform::posix
