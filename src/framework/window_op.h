#pragma once
// The requests the shell sends to the event loop for one window, and their outcomes.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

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

// A monitor as a page sees it: its area and scale, and the model name the system gives.
struct MonitorFacts {
  MonitorInfo area;
  std::string name;  // empty when the system names none
  bool operator==(const MonitorFacts&) const = default;
};

// A window as it stands, in physical pixels: the inner area is the web view's, the
// outer one includes what the window manager draws around it.
struct WindowFacts {
  struct Area {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const Area&) const = default;
  };
  Area inner;
  Area outer;
  bool visible = false;
  bool focused = false;
  bool minimized = false;
  bool maximized = false;
  bool fullscreen = false;
  bool always_on_top = false;
  bool decorated = true;
  bool resizable = true;
  std::string title;
  bool dark_theme = false;
  double scale_factor = 1.0;
  std::int32_t cursor_x = 0;  // the pointer, on the screen
  std::int32_t cursor_y = 0;
  std::vector<MonitorFacts> monitors;
  std::optional<std::size_t> primary;  // index into monitors
  std::optional<std::size_t> current;  // the monitor that holds most of the window
  bool operator==(const WindowFacts&) const = default;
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
  // The window as it stands (WindowFacts).
  facts,
  // eval_script, but only into the document `page`: true while that document is the
  // window's page (the script is dropped while a new page is being loaded), false
  // once it has gone.
  eval_in_page,
};

const char* to_string(WindowOpKind kind);

struct WindowOp {
  WindowOpKind kind = WindowOpKind::show;
  bool flag = false;         // set_focusable, set_always_on_top
  std::string text;          // set_title, navigate, eval_script
  LogicalPosition position;  // set_position
  Image icon = {};           // set_icon
  std::uint64_t page = 0;    // eval_in_page

  static WindowOp of(WindowOpKind kind) { return WindowOp{kind, false, {}, {}}; }
  static WindowOp with_flag(WindowOpKind kind, bool flag) { return WindowOp{kind, flag, {}, {}}; }
  static WindowOp with_text(WindowOpKind kind, std::string text) { return WindowOp{kind, false, std::move(text), {}}; }
  static WindowOp at(LogicalPosition position) { return WindowOp{WindowOpKind::set_position, false, {}, position}; }
  static WindowOp with_icon(Image icon) { return WindowOp{WindowOpKind::set_icon, false, {}, {}, std::move(icon)}; }
  static WindowOp in_page(std::uint64_t page, std::string script) {
    return WindowOp{WindowOpKind::eval_in_page, false, std::move(script), {}, {}, page};
  }
};

// none for plain requests; bool for is_visible; text for current_url;
// MonitorInfo for primary_monitor; the handle value for native_handle; WindowFacts
// for facts; bool for eval_in_page.
using OpValue = std::variant<std::monostate, bool, std::string, MonitorInfo, std::uint64_t, WindowFacts>;
using OpOutcome = Result<OpValue>;

}  // namespace parlune::fw
