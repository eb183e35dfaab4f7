#pragma once
// The taskbar badge on Linux desktops: drawn onto the window's icon, and the count
// published for the program's desktop entry with the launcher-entry D-Bus signal, which
// docks and task managers show on the program's button.

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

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
  // Sends at once when connected; otherwise keeps the latest count and connects on a
  // thread of its own, so the caller never waits for the bus.
  Status publish(std::uint32_t count);
  Status emit(GDBusConnection* connection, std::uint32_t count);
  void connect();

  const std::string app_uri_;
  const std::string object_path_;
  std::mutex mutex_;
  GDBusConnection* connection_ = nullptr;
  std::optional<std::uint32_t> unsent_;
  bool connecting_ = false;
  std::chrono::steady_clock::time_point retry_after_;
  std::thread connector_;
};

}  // namespace parlune::platform::posix
