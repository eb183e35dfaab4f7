// The headless backend's tray icons and menus, kept as records.

#include "framework/headless/headless_backend.h"

namespace parlune::fw {

// Every creation is logged before the failure check, so a failed step still appears in the log;
// e.g. a disabled item "quit" with text "Quit" logs "menu_item quit Quit disabled".
Result<MenuItemSpec> HeadlessBackend::create_menu_item(std::string id, std::string text, bool enabled) {
  std::lock_guard lock(mutex_);
  record("menu_item " + id + " " + text + (enabled ? "" : " disabled"));
  if (auto failure = failure_for_step("menu_item:" + id)) return make_error(*failure);
  return MenuItemSpec::plain(std::move(id), std::move(text), enabled);
}

Result<MenuSpec> HeadlessBackend::create_menu(std::vector<MenuItemSpec> items) {
  std::lock_guard lock(mutex_);
  // The log line carries only the number of items, not their contents.
  record("menu " + std::to_string(items.size()));
  if (auto failure = failure_for_step("menu")) return make_error(*failure);
  return MenuSpec{std::move(items)};
}

Result<Added> HeadlessBackend::create_tray(const TraySpec& tray) {
  std::lock_guard lock(mutex_);
  record("tray " + tray.id + " " + tray.tooltip);
  // A failure set for "tray:<id>" wins over a duplicate id; otherwise a second tray with an id
  // already present is answered with name_taken and the first keeps its state.
  if (auto failure = failure_for_step("tray:" + tray.id)) return make_error(*failure);
  // A new tray starts with no icon changes, an empty title and visible.
  if (!trays_.try_emplace(tray.id, TrayState{tray, 0, "", true}).second) return Added::name_taken;
  return Added::added;
}

bool HeadlessBackend::has_tray(std::string_view id) {
  std::lock_guard lock(mutex_);
  return trays_.contains(id);
}

std::optional<Status> HeadlessBackend::set_tray_tooltip(std::string_view id, const std::string& tooltip) {
  std::lock_guard lock(mutex_);
  // Order is log, then failure, then lookup: a set failure gives an error status even for an
  // unknown id, while an unknown id with no failure gives nullopt.
  record("tray_tooltip " + std::string(id) + " " + tooltip);
  if (auto failure = failure_for_step("tray_tooltip:" + std::string(id))) return Status(make_error(*failure));
  auto it = trays_.find(id);
  if (it == trays_.end()) return std::nullopt;
  it->second.tray.tooltip = tooltip;
  return Status();
}

std::optional<Status> HeadlessBackend::set_tray_icon(std::string_view id, const Image& icon) {
  std::lock_guard lock(mutex_);
  // The icon is logged by its size only, e.g. "tray_icon main 32x32".
  record("tray_icon " + std::string(id) + " " + std::to_string(icon.width) + "x" + std::to_string(icon.height));
  if (auto failure = failure_for_step("tray_icon:" + std::string(id))) return Status(make_error(*failure));
  auto it = trays_.find(id);
  if (it == trays_.end()) return std::nullopt;
  it->second.tray.icon = icon;
  // Counts only the set_tray_icon calls that reach a tray; create_tray starts it at 0.
  ++it->second.icon_changes;
  return Status();
}

// Shared body of the remaining tray setters: logs the line, checks the step failure, then applies
// change to the tray's state, all under one lock, so change runs while mutex_ is held.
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
  // Title, visibility and left-click setters pass an empty step name, which matches none of the
  // forms fail_step lists.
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

// Has no failure step; an unknown id is still logged and gives false.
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
  // After the failure check, an unknown window gives nullopt and adds nothing to popups_; `at`
  // stays empty when no position was given.
  if (auto failure = failure_for_step("popup_menu:" + std::string(label))) return Status(make_error(*failure));
  if (!windows_.contains(label)) return std::nullopt;
  popups_.push_back(Popup{std::string(label), menu, at});
  return Status();
}

std::vector<std::string> HeadlessBackend::tray_ids() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  // The map is ordered, so ids come back sorted, not in creation order.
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

}  // namespace parlune::fw
