// The headless backend's windows: their records, the requests sent to them and the
// navigation hook a page's move is put before.

#include "framework/headless/headless_backend.h"
#include "framework/page_origin.h"

namespace parlune::fw {

namespace {

// Builds the log line from the kind and the label, followed by the op's argument for kinds that
// carry one; e.g. eval_in_page on page 3 appends the page number and then the script text.
std::string describe(std::string_view label, const WindowOp& op) {
  std::string line = std::string(to_string(op.kind)) + " " + std::string(label);
  switch (op.kind) {
    case WindowOpKind::set_focusable:
    case WindowOpKind::set_always_on_top: line += op.flag ? " true" : " false"; break;
    case WindowOpKind::set_title:
    case WindowOpKind::navigate:
    case WindowOpKind::eval_script: line += " " + op.text; break;
    case WindowOpKind::eval_in_page: line += " " + std::to_string(op.page) + " " + op.text; break;
    case WindowOpKind::set_position:
      line += " " + std::to_string(op.position.x) + "," + std::to_string(op.position.y);
      break;
    case WindowOpKind::set_icon:
      line += " " + std::to_string(op.icon.width) + "x" + std::to_string(op.icon.height);
      break;
    default: break;
  }
  return line;
}

// The window as recorded: its entry's size at its position on the one monitor.
WindowFacts facts_of(const HeadlessBackend::WindowState& w, const MonitorInfo& monitor) {
  const double scale = monitor.scale_factor;
  // Casting truncates toward zero: at scale 1.5, a width of 801 logical becomes 1201 physical
  // (1201.5 cut down).
  auto physical = [scale](double v) { return std::int32_t(v * scale); };
  WindowFacts f;
  // A window never positioned is placed at a default-constructed LogicalPosition.
  const LogicalPosition at = w.position.value_or(LogicalPosition{});
  f.inner = {physical(at.x), physical(at.y), std::uint32_t(physical(w.entry.width)),
             std::uint32_t(physical(w.entry.height))};
  // No frame is modelled, so outer equals inner.
  f.outer = f.inner;
  f.visible = w.visible;
  f.focused = w.focused;
  f.minimized = w.minimized;
  f.maximized = w.maximized;
  f.always_on_top = w.always_on_top;
  f.decorated = w.entry.decorations;
  f.resizable = w.entry.resizable;
  f.title = w.title;
  f.scale_factor = scale;
  // Reports one monitor with an empty model, and it is both primary and current.
  f.monitors = {MonitorFacts{monitor, ""}};
  f.primary = 0;
  f.current = 0;
  return f;
}

}  // namespace

bool HeadlessBackend::has_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  return windows_.contains(label);
}

Status HeadlessBackend::prepare_window(const WindowEntry& entry) {
  std::lock_guard lock(mutex_);
  record("prepare_window " + entry.label);
  if (auto failure = failure_for_step("prepare_window:" + entry.label)) return make_error(*failure);
  return {};
}

Result<Added> HeadlessBackend::create_window(const WindowEntry& entry, NavigationHook hook, FirstLoad first) {
  std::lock_guard lock(mutex_);
  record("create_window " + entry.label + (hook ? " hooked" : ""));
  // Failures are checked before the duplicate test, so a failed creation never adds the window;
  // the "hooked" step is tried only when a hook is given.
  if (auto failure = failure_for_step("create_window:" + entry.label)) return make_error(*failure);
  if (hook)
    if (auto failure = failure_for_step("create_window:" + entry.label + " hooked")) return make_error(*failure);
  if (windows_.contains(entry.label)) return Added::name_taken;
  WindowState state;
  state.entry = entry;
  state.visible = entry.visible;
  // Focused only when the entry is both shown and asks for focus.
  state.focused = entry.visible && entry.focus;
  state.focusable = entry.focusable;
  state.always_on_top = entry.always_on_top;
  state.title = entry.title;
  // With FirstLoad::now the url is the local page base joined to the entry's url; otherwise it
  // stays empty until a navigation.
  if (first == FirstLoad::now) state.url = std::string(kLocalPageBase) + entry.url;
  state.hook = std::move(hook);
  windows_.emplace(entry.label, std::move(state));
  return Added::added;
}

std::optional<OpOutcome> HeadlessBackend::window_op(std::string_view label, const WindowOp& op) {
  std::lock_guard lock(mutex_);
  // Every request is logged and kept before anything else, so tests see failed requests and those
  // for missing windows as well; a failure set with fail_request wins over a missing window.
  record(describe(label, op));
  requests_.push_back(Request{std::string(label), op});
  if (auto it = request_failures_.find({std::string(label), op.kind}); it != request_failures_.end())
    return OpOutcome(make_error(it->second));
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  WindowState& w = it->second;
  switch (op.kind) {
    case WindowOpKind::show: w.visible = true; break;
    case WindowOpKind::hide:
      w.visible = false;
      w.focused = false;
      break;
    case WindowOpKind::unminimize: w.minimized = false; break;
    case WindowOpKind::minimize:
      w.minimized = true;
      w.focused = false;
      break;
    case WindowOpKind::set_focus:
      // Focus moves only to a visible, focusable window, and clears focus on every other one, so
      // at most one window is focused.
      if (w.focusable && w.visible) {
        for (auto& [_, other] : windows_) other.focused = false;
        w.focused = true;
      }
      break;
    case WindowOpKind::set_focusable: w.focusable = op.flag; break;
    case WindowOpKind::set_always_on_top: w.always_on_top = op.flag; break;
    case WindowOpKind::set_title: w.title = op.text; break;
    case WindowOpKind::set_position: w.position = op.position; break;
    // The url is taken as given and a new page number starts, so an eval_in_page aimed at the
    // earlier page is refused.
    case WindowOpKind::navigate:
      w.url = op.text;
      ++w.page;
      break;
    case WindowOpKind::current_url: return OpOutcome(w.url);
    case WindowOpKind::eval_script: w.scripts.push_back(op.text); break;
    case WindowOpKind::is_visible: return OpOutcome(w.visible);
    case WindowOpKind::primary_monitor: return OpOutcome(monitor_);
    // The hash of the label with its low bit set is never zero, and the same label gives the same
    // handle within a run.
    case WindowOpKind::native_handle: return OpOutcome(std::uint64_t(std::hash<std::string_view>{}(label) | 1));
    case WindowOpKind::toggle_maximize: w.maximized = !w.maximized; break;
    case WindowOpKind::set_icon: w.icon = op.icon; break;
    case WindowOpKind::facts: return OpOutcome(facts_of(w, monitor_));
    case WindowOpKind::eval_in_page:
      // A script aimed at a page that is no longer shown is not recorded, and the answer is false.
      if (op.page != w.page) return OpOutcome(false);
      w.scripts.push_back(op.text);
      return OpOutcome(true);
  }
  // Requests that only change state answer with an empty value.
  return OpOutcome(OpValue());
}

// Unlike create_window, this is not logged, replaces an existing window of the same label, always
// sets the url from the local page base, and leaves the window unfocused and with no hook.
void HeadlessBackend::add_window(const WindowEntry& entry) {
  std::lock_guard lock(mutex_);
  WindowState state;
  state.entry = entry;
  state.visible = entry.visible;
  state.focusable = entry.focusable;
  state.always_on_top = entry.always_on_top;
  state.title = entry.title;
  state.url = std::string(kLocalPageBase) + entry.url;
  windows_.insert_or_assign(entry.label, std::move(state));
}

void HeadlessBackend::remove_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  if (auto it = windows_.find(label); it != windows_.end()) windows_.erase(it);
}

std::optional<HeadlessBackend::WindowState> HeadlessBackend::window_state(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}

void HeadlessBackend::set_window_url(std::string_view label, std::string url) {
  std::lock_guard lock(mutex_);
  if (auto it = windows_.find(label); it != windows_.end()) it->second.url = std::move(url);
}

void HeadlessBackend::set_visible(std::string_view label, bool visible) {
  std::lock_guard lock(mutex_);
  if (auto it = windows_.find(label); it != windows_.end()) it->second.visible = visible;
}

void HeadlessBackend::set_primary_monitor(MonitorInfo monitor) {
  std::lock_guard lock(mutex_);
  monitor_ = monitor;
}

bool HeadlessBackend::page_navigates(std::string_view label, std::string_view target) {
  // The hook is copied out under the lock and called without it, so a hook may call back into the
  // backend.
  NavigationHook hook;
  {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return false;
    hook = it->second.hook;
  }
  auto parsed = url::parse(target);
  // An unknown window or an address that does not parse is refused.
  if (!parsed) return false;
  const bool allowed = !hook || hook(*parsed);
  // When allowed, the url becomes the parsed href and the page number rises as on navigate; a
  // window removed while the hook ran is skipped, and the answer stays true.
  if (allowed) {
    std::lock_guard lock(mutex_);
    if (auto it = windows_.find(label); it != windows_.end()) {
      it->second.url = parsed->href();
      ++it->second.page;
    }
  }
  return allowed;
}

}  // namespace parlune::fw
