#include "shell/window_events.h"

#include <nlohmann/json.hpp>

#include "services/dropped_files.h"

namespace parlune {

namespace {

void hand_over_drop(const fw::App& app, const fw::WindowEvent& event) {
  auto texts = normalize_dropped_paths(event.paths);
  // Admitted before the page hears of them, so it may read them at once.
  allow_dropped_paths(admission_keys(event.paths));
  if (auto window = app.window(event.label)) (void)window->eval_script(file_drop_script(texts));
}

}  // namespace

std::string file_drop_script(const std::vector<std::string>& texts) {
  const std::string array = nlohmann::json(texts).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return "if(window._handleFileDrop)window._handleFileDrop(" + array + ")";
}

void handle_window_event(const fw::App& app, const fw::WindowEvent& event) {
  switch (event.kind) {
    case fw::WindowEvent::Kind::close_requested:
      // No window is ever closed: the program keeps running in the tray.
      if (auto window = app.window(event.label)) (void)window->hide();
      if (event.prevent_close) event.prevent_close();
      break;
    case fw::WindowEvent::Kind::files_dropped: hand_over_drop(app, event); break;
    case fw::WindowEvent::Kind::page_changed: break;  // the framework releases what the page made
  }
}

}  // namespace parlune
