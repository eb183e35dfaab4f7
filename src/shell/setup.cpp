#include "shell/setup.h"

#include <cstdio>
#include <string>

#include "config/window_table.h"

namespace parlune {

namespace {

void write_stderr_line(const std::string& line) {
  std::fputs((line + "\n").c_str(), stderr);
  std::fflush(stderr);
}

// Builds `main` from its entry unless it exists; a failed first attempt falls back
// to a build without the navigation hook.
void build_main_window(const fw::App& app, const fw::NavigationHook& guard) {
  if (app.window(kMainLabel)) return;
  const WindowEntry* entry = app.config().window(kMainLabel);
  if (!entry) return;

  std::string first_error;
  if (auto builder = app.window_builder(*entry); !builder) {
    first_error = builder.error_text();
  } else if (auto built = builder->on_navigation(guard).build(); !built) {
    first_error = built.error_text();
  } else {
    return;
  }
  write_stderr_line("[parlune] main window with nav guard failed: " + first_error + "; falling back");

  auto fallback = app.window_builder(*entry);
  if (!fallback) return;
  if (auto built = fallback->build(); !built)
    write_stderr_line("[parlune] main window fallback failed: " + built.error_text());
}

}  // namespace

Status setup_app(const fw::App& app) {
  build_main_window(app, nullptr);
  return {};
}

}  // namespace parlune
