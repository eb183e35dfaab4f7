/*
 * Greets a program that an update has restarted: after a one-second pause it brings `main` forward
 * and asks its page for the completion dialog.
 */
#include "shell/update_greeting.h"

#include <chrono>
#include <thread>

#include "config/window_table.h"
#include "shell/main_window.h"

namespace parlune {

void show_update_complete(const fw::App& app) {
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const auto main = app.window(kMainLabel);
  if (!main) return;
  show_main_window(app);
  (void)main->eval_script("if(typeof showUpdateCompleteDialog==='function')showUpdateCompleteDialog()");
}

}  // namespace parlune
