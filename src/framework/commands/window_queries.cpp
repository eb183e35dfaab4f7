// Questions a page asks about windows and web views. Fixed properties come from the
// window's entry; monitors from the backend. What the backend does not report yet is
// refused with a clear error rather than guessed.

#include "framework/commands/command_kit.h"

namespace parlune::fw::commands {

namespace {

constexpr std::string_view kNotReported = "this backend does not report ";

const WindowEntry* entry_of(const App& app, std::string_view label) {
  for (const auto& entry : app.config().windows)
    if (entry.label == label) return &entry;
  return nullptr;
}

nlohmann::json monitor_json(const MonitorInfo& m) {
  return {{"name", nullptr},
          {"position", {{"x", m.x}, {"y", m.y}}},
          {"size", {{"width", m.width}, {"height", m.height}}},
          {"scaleFactor", m.scale_factor}};
}

// Labels of the windows that exist now, in the window table's order.
nlohmann::json existing_windows(const App& app) {
  nlohmann::json labels = nlohmann::json::array();
  for (const auto& entry : app.config().windows)
    if (app.window(entry.label)) labels.push_back(entry.label);
  return labels;
}

}  // namespace

bool window_query_command(const Call& c) {
  const auto& n = c.name;
  const std::string& label = c.invocation.window_label;
  if (n == "get_all_windows") return c.resolve(existing_windows(c.app)), true;
  // Mobile-only questions: no scene or activity exists on this platform.
  if (n == "activity_name" || n == "scene_identifier") return c.resolve(nullptr), true;

  const WindowEntry* entry = entry_of(c.app, label);
  auto window = c.app.window(label);
  if (!entry || !window) return c.reject(window_not_found_text(label)), true;

  if (n == "is_decorated") c.resolve(entry->decorations);
  else if (n == "is_resizable") c.resolve(entry->resizable);
  else if (n == "is_maximizable") c.resolve(entry->maximizable);
  else if (n == "is_minimizable") c.resolve(entry->minimizable);
  else if (n == "is_closable") c.resolve(entry->closable);
  else if (n == "is_enabled") c.resolve(true);
  else if (n == "title") c.resolve(entry->title);
  else if (n == "internal_toggle_maximize") {
    if (!entry->maximizable || !entry->resizable) return c.resolve(nullptr), true;
    auto done = window->toggle_maximize();
    if (failed(c, done)) return true;
    c.resolve(nullptr);
  } else if (n == "primary_monitor" || n == "current_monitor" || n == "monitor_from_point" ||
             n == "available_monitors" || n == "scale_factor") {
    if (n == "monitor_from_point") {
      auto args = c.args();
      auto x = args.number("x");
      if (failed(c, x)) return true;
      auto y = args.number("y");
      if (failed(c, y)) return true;
    }
    auto monitor = window->primary_monitor();
    if (failed(c, monitor)) return true;
    if (n == "scale_factor") c.resolve(monitor->scale_factor);
    else if (n == "available_monitors") c.resolve(nlohmann::json::array({monitor_json(*monitor)}));
    else c.resolve(monitor_json(*monitor));
  } else if (n == "is_always_on_top" || n == "is_focused" || n == "is_fullscreen" || n == "is_maximized" ||
             n == "is_minimized" || n == "inner_position" || n == "outer_position" || n == "inner_size" ||
             n == "outer_size" || n == "theme" || n == "cursor_position") {
    c.reject(std::string(kNotReported) + std::string(n));
  } else {
    return false;
  }
  return true;
}

bool webview_command(const Call& c) {
  const auto& n = c.name;
  if (n == "get_all_webviews") {
    // One web view per window, labelled as its window.
    nlohmann::json views = nlohmann::json::array();
    for (const auto& label : existing_windows(c.app))
      views.push_back({{"label", label}, {"windowLabel", label}});
    c.resolve(views);
  } else if (n == "internal_toggle_devtools") {
    // Developer tools are not built into this program.
    c.resolve(nullptr);
  } else if (n == "webview_position" || n == "webview_size") {
    c.reject(std::string(kNotReported) + std::string(n));
  } else {
    return false;
  }
  return true;
}

}  // namespace parlune::fw::commands
