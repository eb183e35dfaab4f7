/*
 * Brings the main window forward by its label, dropping each call's failure.
 */
#include "shell/main_window.h"

#include "config/window_table.h"

namespace parlune {

void show_main_window(const fw::App& app) {
  auto main = app.window(kMainLabel);
  if (!main) return;
  (void)main->show();
  (void)main->unminimize();
  (void)main->set_focus();
}

}  // namespace parlune
