#pragma once
// The count badge on the taskbar button of a window.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "base/rgba_image.h"

namespace parlune::platform {

// The window whose button carries the badge.
struct TaskbarWindow {
  // None where the window system gives no handle (a Wayland window): what needs none, the
  // launcher-entry count and the window's own icon, still goes ahead.
  std::optional<std::uint64_t> native_handle;
  // The window's own icon and how to change it: where the desktop has no overlay of its
  // own, the badge is drawn onto that icon.
  RgbaImage icon;
  std::function<Status(const RgbaImage&)> set_icon;
};

class TaskbarBadge {
 public:
  virtual ~TaskbarBadge() = default;
  // Shows `badge` (16 x 16) over the window's button and publishes `count`; a count of 0
  // removes both (`badge` is then not used).
  virtual Status show(const TaskbarWindow& window, std::uint32_t count, const RgbaImage& badge) = 0;
};

// The desktop's own badge for the program whose desktop entry is `desktop_id`
// ("<identifier>.desktop").
std::shared_ptr<TaskbarBadge> make_system_taskbar_badge(std::string desktop_id);

}  // namespace parlune::platform
