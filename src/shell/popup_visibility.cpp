#include "shell/popup_visibility.h"

#include <map>
#include <mutex>
#include <string>
#include <system_error>

#include "shell/commands.h"

namespace parlune {

namespace {

struct LastShown {
  std::mutex mutex;
  std::map<std::string, ShownClock::time_point, std::less<>> by_label;
};

LastShown& last_shown() {
  // Never destroyed: detached delayed-show threads may use it while the process ends.
  static auto* map = new LastShown();
  return *map;
}

}  // namespace

void record_shown(std::string_view label) {
  auto& shown = last_shown();
  try {
    std::lock_guard lock(shown.mutex);
    shown.by_label.insert_or_assign(std::string(label), ShownClock::now());
  } catch (const std::system_error&) {
    // An unusable lock: nothing is recorded.
  }
}

bool shown_since(std::string_view label, ShownClock::time_point since) {
  auto& shown = last_shown();
  try {
    std::lock_guard lock(shown.mutex);
    auto it = shown.by_label.find(label);
    return it != shown.by_label.end() && it->second >= since;
  } catch (const std::system_error&) {
    return false;
  }
}

void bring_to_front(const fw::Window& window) {
  (void)window.unminimize();
  (void)window.show();
  (void)window.set_focus();
}

CommandResult show_self(const fw::Window& window, std::optional<bool> focus) {
  // Recorded first, so a delayed show that checks while the requests run sees it.
  record_shown(window.label());
  if (focus.value_or(true)) {
    bring_to_front(window);
  } else {
    (void)window.unminimize();
    (void)window.show();
  }
  return CommandValue{};
}

CommandResult hide_popup(const fw::Window& window) {
  if (auto hidden = window.hide(); !hidden) return hidden.error();
  return CommandValue{};
}

}  // namespace parlune
