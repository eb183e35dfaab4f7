#pragma once
// The requests the shell sends to the event loop for one window, and their outcomes.

#include <cstdint>
#include <string>
#include <variant>

#include "base/result.h"
#include "framework/image.h"

namespace parlune::fw {

struct LogicalPosition {
  double x = 0;
  double y = 0;
};

// The primary monitor: position and size in physical pixels, and its scale factor.
struct MonitorInfo {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double scale_factor = 1.0;
  bool operator==(const MonitorInfo&) const = default;
};

enum class WindowOpKind {
  show,
  hide,
  unminimize,
  minimize,
  set_focus,
  set_focusable,
  set_always_on_top,
  set_title,
  set_position,
  navigate,
  current_url,
  eval_script,
  is_visible,
  primary_monitor,
  native_handle,
  // Used only by the framework's own page commands.
  toggle_maximize,
  // The window's own icon (where the desktop shows it on the taskbar button).
  set_icon,
};

const char* to_string(WindowOpKind kind);

struct WindowOp {
  WindowOpKind kind = WindowOpKind::show;
  bool flag = false;         // set_focusable, set_always_on_top
  std::string text;          // set_title, navigate, eval_script
  LogicalPosition position;  // set_position
  Image icon = {};           // set_icon

  static WindowOp of(WindowOpKind kind) { return WindowOp{kind, false, {}, {}}; }
  static WindowOp with_flag(WindowOpKind kind, bool flag) { return WindowOp{kind, flag, {}, {}}; }
  static WindowOp with_text(WindowOpKind kind, std::string text) {
    return WindowOp{kind, false, std::move(text), {}};
  }
  static WindowOp at(LogicalPosition position) {
    return WindowOp{WindowOpKind::set_position, false, {}, position};
  }
  static WindowOp with_icon(Image icon) { return WindowOp{WindowOpKind::set_icon, false, {}, {}, std::move(icon)}; }
};

// none for plain requests; bool for is_visible; text for current_url;
// MonitorInfo for primary_monitor; the handle value for native_handle.
using OpValue = std::variant<std::monostate, bool, std::string, MonitorInfo, std::uint64_t>;
using OpOutcome = Result<OpValue>;

}  // namespace parlune::fw
