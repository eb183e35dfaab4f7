#include "shell/window_events.h"

namespace parlune {

void handle_window_event(const fw::App& app, const fw::WindowEvent& event) {
  if (event.kind != fw::WindowEvent::Kind::close_requested) return;
  // No window is ever closed: the program keeps running in the tray.
  if (event.prevent_close) event.prevent_close();
  if (auto window = app.window(event.label)) (void)window->hide();
}

}  // namespace parlune
