#pragma once
// One window of the program, as fixed when it is built.

#include <optional>
#include <string>

namespace parlune {

struct WindowEntry {
  std::string label;
  std::string url;    // embedded page path, relative to the local page origin
  std::string title;  // UTF-8
  double width = 0;
  double height = 0;
  std::optional<double> min_width;
  std::optional<double> min_height;
  bool create = false;
  bool visible = false;
  bool center = false;
  bool resizable = false;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool focus = false;
  bool focusable = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool decorations = false;
  bool shadow = true;
  bool drag_drop_enabled = false;

  bool operator==(const WindowEntry&) const = default;
};

}  // namespace parlune
