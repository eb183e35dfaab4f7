// Questions a page asks about its window and web view, answered from the window as it
// stands (one request to the backend); what the window table fixes comes from the
// window's entry. Sizes and positions are physical pixels.

#include "framework/commands/command_kit.h"

namespace parlune::fw::commands {

namespace {

// A linear search over the window table; it gives null for a label the table does not have.
const WindowEntry* entry_of(const App& app, std::string_view label) {
  for (const auto& entry : app.config().windows)
    if (entry.label == label) return &entry;
  return nullptr;
}

nlohmann::json size_json(std::uint32_t width, std::uint32_t height) { return {{"width", width}, {"height", height}}; }
nlohmann::json position_json(std::int32_t x, std::int32_t y) { return {{"x", x}, {"y", y}}; }

nlohmann::json monitor_json(const MonitorFacts& m) {
  // An empty monitor name is given to the page as null.
  return {{"name", m.name.empty() ? nlohmann::json() : nlohmann::json(m.name)},
          {"position", position_json(m.area.x, m.area.y)},
          {"size", size_json(m.area.width, m.area.height)},
          {"scaleFactor", m.area.scale_factor}};
}

nlohmann::json monitor_at(const WindowFacts& facts, std::optional<std::size_t> index) {
  // An absent index, or one past the list, means no monitor, and the answer is null.
  if (!index || *index >= facts.monitors.size()) return nullptr;
  return monitor_json(facts.monitors[*index]);
}

// The monitor whose area holds the point, or null.
nlohmann::json monitor_holding(const WindowFacts& facts, double x, double y) {
  for (const auto& m : facts.monitors) {
    const auto& a = m.area;
    // The area is half-open, so a point on a shared edge belongs to one monitor only. For example,
    // with x = 0 and width = 1920, x = 1919.5 is inside and x = 1920 belongs to the next monitor.
    // The sums are done in double, so they cannot overflow or wrap.
    if (x >= a.x && y >= a.y && x < double(a.x) + a.width && y < double(a.y) + a.height) return monitor_json(m);
  }
  return nullptr;
}

// Labels of the windows that exist now, in the window table's order.
nlohmann::json existing_windows(const App& app) {
  nlohmann::json labels = nlohmann::json::array();
  for (const auto& entry : app.config().windows)
    if (app.window(entry.label)) labels.push_back(entry.label);
  return labels;
}

// Answers a question from the window's facts; false when `n` is not one.
bool answer_from_facts(const Call& c, const WindowFacts& f, std::string_view n) {
  if (n == "inner_size") c.resolve(size_json(f.inner.width, f.inner.height));
  else if (n == "outer_size") c.resolve(size_json(f.outer.width, f.outer.height));
  else if (n == "inner_position") c.resolve(position_json(f.inner.x, f.inner.y));
  else if (n == "outer_position") c.resolve(position_json(f.outer.x, f.outer.y));
  else if (n == "cursor_position") c.resolve(position_json(f.cursor_x, f.cursor_y));
  else if (n == "is_focused") c.resolve(f.focused);
  else if (n == "is_minimized") c.resolve(f.minimized);
  else if (n == "is_maximized") c.resolve(f.maximized);
  else if (n == "is_fullscreen") c.resolve(f.fullscreen);
  else if (n == "is_always_on_top") c.resolve(f.always_on_top);
  else if (n == "is_decorated") c.resolve(f.decorated);
  else if (n == "is_resizable") c.resolve(f.resizable);
  else if (n == "title") c.resolve(f.title);
  else if (n == "theme") c.resolve(f.dark_theme ? "dark" : "light");
  else if (n == "scale_factor") c.resolve(f.scale_factor);
  else if (n == "current_monitor") c.resolve(monitor_at(f, f.current));
  else if (n == "primary_monitor") c.resolve(monitor_at(f, f.primary));
  else if (n == "available_monitors") {
    nlohmann::json all = nlohmann::json::array();
    for (const auto& m : f.monitors) all.push_back(monitor_json(m));
    c.resolve(all);
  } else return false;
  return true;
}

// monitor_from_point is listed as a fact because it needs the window's monitors, but
// window_query_command answers it itself rather than answer_from_facts.
bool is_fact(std::string_view n) {
  static constexpr std::string_view kFacts[] = {"inner_size",
                                                "outer_size",
                                                "inner_position",
                                                "outer_position",
                                                "cursor_position",
                                                "is_focused",
                                                "is_minimized",
                                                "is_maximized",
                                                "is_fullscreen",
                                                "is_always_on_top",
                                                "is_decorated",
                                                "is_resizable",
                                                "title",
                                                "theme",
                                                "scale_factor",
                                                "current_monitor",
                                                "primary_monitor",
                                                "available_monitors",
                                                "monitor_from_point"};
  for (auto fact : kFacts)
    if (fact == n) return true;
  return false;
}

}  // namespace

bool window_query_command(const Call& c) {
  const auto& n = c.name;
  const std::string& label = c.invocation.window_label;
  // get_all_windows needs no calling window, so it is answered before the window lookup.
  if (n == "get_all_windows") return c.resolve(existing_windows(c.app)), true;
  // Mobile-only questions: no scene or activity exists on this platform.
  if (n == "activity_name" || n == "scene_identifier") return c.resolve(nullptr), true;

  const bool fact = is_fact(n);
  // Names outside this set return false so the caller reports the command as not handled here.
  if (!fact && n != "is_maximizable" && n != "is_minimizable" && n != "is_closable" && n != "is_enabled" &&
      n != "internal_toggle_maximize")
    return false;
  const WindowEntry* entry = entry_of(c.app, label);
  auto window = c.app.window(label);
  // Both the table entry and a live window are required, even for questions answered from the
  // entry alone.
  if (!entry || !window) return c.reject(window_not_found_text(label)), true;

  if (fact) {
    std::optional<std::pair<double, double>> point;
    // The point is read before the backend request, so bad arguments are rejected without one.
    if (n == "monitor_from_point") {
      auto args = c.args();
      auto x = args.number("x");
      if (failed(c, x)) return true;
      auto y = args.number("y");
      if (failed(c, y)) return true;
      point.emplace(*x, *y);
    }
    // One backend request gives every fact, and the question then picks from them.
    auto facts = window->facts();
    if (failed(c, facts)) return true;
    if (point) c.resolve(monitor_holding(*facts, point->first, point->second));
    else answer_from_facts(c, *facts, n);
  } else if (n == "is_maximizable") c.resolve(entry->maximizable);
  else if (n == "is_minimizable") c.resolve(entry->minimizable);
  else if (n == "is_closable") c.resolve(entry->closable);
  else if (n == "is_enabled") c.resolve(true);  // no window is ever disabled here
  else {                                        // internal_toggle_maximize: only for a window that may be maximized
    // For a window that is not both maximizable and resizable, the call resolves null without
    // toggling.
    if (!entry->maximizable || !entry->resizable) return c.resolve(nullptr), true;
    auto done = window->toggle_maximize();
    if (failed(c, done)) return true;
    c.resolve(nullptr);
  }
  return true;
}

bool webview_command(const Call& c) {
  const auto& n = c.name;
  if (n == "get_all_webviews") {
    // One web view per window, labelled as its window.
    nlohmann::json views = nlohmann::json::array();
    // One web view is listed per live window, with the window's label used both as its label and
    // as its window label.
    for (const auto& label : existing_windows(c.app)) views.push_back({{"label", label}, {"windowLabel", label}});
    c.resolve(views);
  } else if (n == "internal_toggle_devtools") {
    // Developer tools are not built into this program.
    c.resolve(nullptr);
  } else if (n == "webview_position" || n == "webview_size") {
    // The web view fills its window: the window's inner area, at 0,0 within it.
    const std::string& label = c.invocation.window_label;
    auto window = c.app.window(label);
    if (!window) return c.reject(window_not_found_text(label)), true;
    auto facts = window->facts();
    if (failed(c, facts)) return true;
    // The size is the window's inner size. The position is always 0,0 within the window.
    if (n == "webview_size") c.resolve(size_json(facts->inner.width, facts->inner.height));
    else c.resolve(position_json(0, 0));
  } else {
    return false;
  }
  return true;
}

}  // namespace parlune::fw::commands
