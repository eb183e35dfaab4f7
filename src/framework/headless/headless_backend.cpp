#include "framework/headless/headless_backend.h"

#include "framework/page_origin.h"

namespace parlune::fw {

namespace {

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
  auto physical = [scale](double v) { return std::int32_t(v * scale); };
  WindowFacts f;
  const LogicalPosition at = w.position.value_or(LogicalPosition{});
  f.inner = {physical(at.x), physical(at.y), std::uint32_t(physical(w.entry.width)),
             std::uint32_t(physical(w.entry.height))};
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
  f.monitors = {MonitorFacts{monitor, ""}};
  f.primary = 0;
  f.current = 0;
  return f;
}

}  // namespace

HeadlessBackend::HeadlessBackend() : loop_thread_(std::this_thread::get_id()) {}

void HeadlessBackend::record(std::string line) { log_.push_back(std::move(line)); }

std::optional<std::string> HeadlessBackend::failure_for_step(const std::string& step) const {
  if (auto it = step_failures_.find(step); it != step_failures_.end()) return it->second;
  return std::nullopt;
}

void HeadlessBackend::attach(AppCore& core) {
  std::lock_guard lock(mutex_);
  core_ = &core;
}

Result<int> HeadlessBackend::run(std::function<Status()> on_start) {
  {
    std::lock_guard lock(mutex_);
    loop_thread_ = std::this_thread::get_id();
  }
  if (auto started = on_start(); !started) return started.error();
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return exit_code_.has_value() || !posted_.empty(); });
    if (!posted_.empty()) {
      auto task = std::move(posted_.front());
      posted_.pop_front();
      lock.unlock();
      task();
      lock.lock();
      continue;
    }
    return *exit_code_;
  }
}

void HeadlessBackend::exit(int code) {
  std::lock_guard lock(mutex_);
  record("exit " + std::to_string(code));
  if (!exit_code_) exit_code_ = code;
  wake_.notify_all();
}

bool HeadlessBackend::on_loop_thread() const {
  std::lock_guard lock(mutex_);
  return std::this_thread::get_id() == loop_thread_;
}

void HeadlessBackend::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  posted_.push_back(std::move(task));
  wake_.notify_all();
}

void HeadlessBackend::drain_posted() {
  std::unique_lock lock(mutex_);
  while (!posted_.empty()) {
    auto task = std::move(posted_.front());
    posted_.pop_front();
    lock.unlock();
    task();
    lock.lock();
  }
}

void HeadlessBackend::post_after(std::chrono::milliseconds delay, std::function<void()> task) {
  std::lock_guard lock(mutex_);
  timers_.emplace_back(delay, std::move(task));
}

std::vector<std::chrono::milliseconds> HeadlessBackend::timers() const {
  std::lock_guard lock(mutex_);
  std::vector<std::chrono::milliseconds> delays;
  for (const auto& [delay, _] : timers_) delays.push_back(delay);
  return delays;
}

void HeadlessBackend::fire_timers() {
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> due;
  {
    std::lock_guard lock(mutex_);
    due.swap(timers_);
  }
  for (auto& [_, task] : due) task();
}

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
  if (auto failure = failure_for_step("create_window:" + entry.label)) return make_error(*failure);
  if (hook)
    if (auto failure = failure_for_step("create_window:" + entry.label + " hooked")) return make_error(*failure);
  if (windows_.contains(entry.label)) return Added::name_taken;
  WindowState state;
  state.entry = entry;
  state.visible = entry.visible;
  state.focused = entry.visible && entry.focus;
  state.focusable = entry.focusable;
  state.always_on_top = entry.always_on_top;
  state.title = entry.title;
  if (first == FirstLoad::now) state.url = std::string(kLocalPageBase) + entry.url;
  state.hook = std::move(hook);
  windows_.emplace(entry.label, std::move(state));
  return Added::added;
}

std::optional<OpOutcome> HeadlessBackend::window_op(std::string_view label, const WindowOp& op) {
  std::lock_guard lock(mutex_);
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
      if (w.focusable && w.visible) {
        for (auto& [_, other] : windows_) other.focused = false;
        w.focused = true;
      }
      break;
    case WindowOpKind::set_focusable: w.focusable = op.flag; break;
    case WindowOpKind::set_always_on_top: w.always_on_top = op.flag; break;
    case WindowOpKind::set_title: w.title = op.text; break;
    case WindowOpKind::set_position: w.position = op.position; break;
    case WindowOpKind::navigate:
      w.url = op.text;
      ++w.page;
      break;
    case WindowOpKind::current_url: return OpOutcome(w.url);
    case WindowOpKind::eval_script: w.scripts.push_back(op.text); break;
    case WindowOpKind::is_visible: return OpOutcome(w.visible);
    case WindowOpKind::primary_monitor: return OpOutcome(monitor_);
    case WindowOpKind::native_handle: return OpOutcome(std::uint64_t(std::hash<std::string_view>{}(label) | 1));
    case WindowOpKind::toggle_maximize: w.maximized = !w.maximized; break;
    case WindowOpKind::set_icon: w.icon = op.icon; break;
    case WindowOpKind::facts: return OpOutcome(facts_of(w, monitor_));
    case WindowOpKind::eval_in_page:
      if (op.page != w.page) return OpOutcome(false);
      w.scripts.push_back(op.text);
      return OpOutcome(true);
  }
  return OpOutcome(OpValue());
}

Result<MenuItemSpec> HeadlessBackend::create_menu_item(std::string id, std::string text, bool enabled) {
  std::lock_guard lock(mutex_);
  record("menu_item " + id + " " + text + (enabled ? "" : " disabled"));
  if (auto failure = failure_for_step("menu_item:" + id)) return make_error(*failure);
  return MenuItemSpec::plain(std::move(id), std::move(text), enabled);
}

Result<MenuSpec> HeadlessBackend::create_menu(std::vector<MenuItemSpec> items) {
  std::lock_guard lock(mutex_);
  record("menu " + std::to_string(items.size()));
  if (auto failure = failure_for_step("menu")) return make_error(*failure);
  return MenuSpec{std::move(items)};
}

Result<Added> HeadlessBackend::create_tray(const TraySpec& tray) {
  std::lock_guard lock(mutex_);
  record("tray " + tray.id + " " + tray.tooltip);
  if (auto failure = failure_for_step("tray:" + tray.id)) return make_error(*failure);
  if (!trays_.try_emplace(tray.id, TrayState{tray, 0, "", true}).second) return Added::name_taken;
  return Added::added;
}

bool HeadlessBackend::has_tray(std::string_view id) {
  std::lock_guard lock(mutex_);
  return trays_.contains(id);
}

std::optional<Status> HeadlessBackend::set_tray_tooltip(std::string_view id, const std::string& tooltip) {
  std::lock_guard lock(mutex_);
  record("tray_tooltip " + std::string(id) + " " + tooltip);
  if (auto failure = failure_for_step("tray_tooltip:" + std::string(id))) return Status(make_error(*failure));
  auto it = trays_.find(id);
  if (it == trays_.end()) return std::nullopt;
  it->second.tray.tooltip = tooltip;
  return Status();
}

std::optional<Status> HeadlessBackend::set_tray_icon(std::string_view id, const Image& icon) {
  std::lock_guard lock(mutex_);
  record("tray_icon " + std::string(id) + " " + std::to_string(icon.width) + "x" + std::to_string(icon.height));
  if (auto failure = failure_for_step("tray_icon:" + std::string(id))) return Status(make_error(*failure));
  auto it = trays_.find(id);
  if (it == trays_.end()) return std::nullopt;
  it->second.tray.icon = icon;
  ++it->second.icon_changes;
  return Status();
}

template <class Change>
std::optional<Status> HeadlessBackend::change_tray(std::string_view id, const std::string& line,
                                                   const std::string& step, Change change) {
  std::lock_guard lock(mutex_);
  record(line);
  if (auto failure = failure_for_step(step)) return Status(make_error(*failure));
  auto it = trays_.find(id);
  if (it == trays_.end()) return std::nullopt;
  change(it->second);
  return Status();
}

std::optional<Status> HeadlessBackend::set_tray_menu(std::string_view id, const MenuSpec& menu) {
  return change_tray(id, "tray_menu " + std::string(id) + " " + std::to_string(menu.items.size()),
                     "tray_menu:" + std::string(id), [&](TrayState& t) { t.tray.menu = menu; });
}

std::optional<Status> HeadlessBackend::set_tray_title(std::string_view id, const std::string& title) {
  return change_tray(id, "tray_title " + std::string(id) + " " + title, "", [&](TrayState& t) { t.title = title; });
}

std::optional<Status> HeadlessBackend::set_tray_visible(std::string_view id, bool visible) {
  return change_tray(id, "tray_visible " + std::string(id) + (visible ? " true" : " false"), "",
                     [&](TrayState& t) { t.visible = visible; });
}

std::optional<Status> HeadlessBackend::set_tray_menu_on_left_click(std::string_view id, bool on_left) {
  return change_tray(id, "tray_menu_on_left_click " + std::string(id) + (on_left ? " true" : " false"), "",
                     [&](TrayState& t) { t.tray.menu_on_left_click = on_left; });
}

bool HeadlessBackend::remove_tray(std::string_view id) {
  std::lock_guard lock(mutex_);
  record("remove_tray " + std::string(id));
  auto it = trays_.find(id);
  if (it == trays_.end()) return false;
  trays_.erase(it);
  return true;
}

std::optional<Status> HeadlessBackend::popup_menu(std::string_view label, const MenuSpec& menu,
                                                  std::optional<LogicalPosition> at) {
  std::lock_guard lock(mutex_);
  record("popup_menu " + std::string(label) + " " + std::to_string(menu.items.size()));
  if (auto failure = failure_for_step("popup_menu:" + std::string(label))) return Status(make_error(*failure));
  if (!windows_.contains(label)) return std::nullopt;
  popups_.push_back(Popup{std::string(label), menu, at});
  return Status();
}

std::vector<std::string> HeadlessBackend::log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

void HeadlessBackend::clear_log() {
  std::lock_guard lock(mutex_);
  log_.clear();
  requests_.clear();
}

std::vector<HeadlessBackend::Request> HeadlessBackend::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<HeadlessBackend::Request> HeadlessBackend::requests_for(std::string_view label) const {
  std::lock_guard lock(mutex_);
  std::vector<Request> out;
  for (const auto& r : requests_)
    if (r.label == label) out.push_back(r);
  return out;
}

void HeadlessBackend::fail_request(std::string label, WindowOpKind kind, std::string text) {
  std::lock_guard lock(mutex_);
  request_failures_[{std::move(label), kind}] = std::move(text);
}

void HeadlessBackend::fail_step(std::string step, std::string text) {
  std::lock_guard lock(mutex_);
  step_failures_[std::move(step)] = std::move(text);
}

void HeadlessBackend::clear_failures() {
  std::lock_guard lock(mutex_);
  request_failures_.clear();
  step_failures_.clear();
}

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

std::vector<std::string> HeadlessBackend::tray_ids() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [id, _] : trays_) out.push_back(id);
  return out;
}

std::vector<HeadlessBackend::Popup> HeadlessBackend::popups() const {
  std::lock_guard lock(mutex_);
  return popups_;
}

std::optional<HeadlessBackend::TrayState> HeadlessBackend::tray_state(std::string_view id) const {
  std::lock_guard lock(mutex_);
  auto it = trays_.find(id);
  if (it == trays_.end()) return std::nullopt;
  return it->second;
}

bool HeadlessBackend::page_navigates(std::string_view label, std::string_view target) {
  NavigationHook hook;
  {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return false;
    hook = it->second.hook;
  }
  auto parsed = url::parse(target);
  if (!parsed) return false;
  const bool allowed = !hook || hook(*parsed);
  if (allowed) {
    std::lock_guard lock(mutex_);
    if (auto it = windows_.find(label); it != windows_.end()) {
      it->second.url = parsed->href();
      ++it->second.page;
    }
  }
  return allowed;
}

void HeadlessBackend::inject_window_event(const WindowEvent& event) {
  if (core_) core_->window_event(event);
}
void HeadlessBackend::inject_tray_event(const TrayEvent& event) {
  if (core_) core_->tray_event(event);
}
void HeadlessBackend::inject_menu_event(const MenuEvent& event) {
  if (core_) core_->menu_event(event);
}
void HeadlessBackend::inject_call(Invocation call) {
  if (core_) core_->invoke(std::move(call));
}

void HeadlessBackend::inject_page_loaded(const std::string& label) {
  if (core_) core_->page_loaded(label);
}

Result<ServedPage> HeadlessBackend::serve_page(std::string_view path) const {
  if (!core_ || !core_->context().embedded_pages) return make_error("no embedded pages");
  return fw::serve_page(*core_->context().embedded_pages, core_->context().config.csp, path);
}

std::optional<int> HeadlessBackend::exit_code() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

}  // namespace parlune::fw
