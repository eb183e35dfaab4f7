/*
 * Completes the start once the event loop runs: setup_app builds main, applies the start-at-log-on
 * default, starts the show-event listener, builds the tray, makes the toast non-focusable and may
 * start the update greeting, in that order. build_main_window retries once without the navigation
 * hook and logs each failure to stderr. The autostart default runs once per user, guarded by a
 * marker file in the roaming data folder.
 */
#include "shell/setup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <system_error>

#include "config/window_table.h"
#include "platform/paths.h"
#include "shell/navigation_guard.h"
#include "shell/show_event_listener.h"
#include "shell/thread_start.h"
#include "shell/tray.h"
#include "shell/update_greeting.h"

namespace parlune {

namespace {

namespace fs = std::filesystem;

constexpr const char kMarkerName[] = ".autostart_initialized";

void write_stderr_line(const std::string& line) {
  // Flushed at once, so the line appears even if the process ends soon after.
  std::fputs((line + "\n").c_str(), stderr);
  std::fflush(stderr);
}

// Builds `main` from its entry unless it exists; a failed first attempt falls back
// to a build without the navigation hook.
void build_main_window(const fw::App& app) {
  // An existing main is kept and no second one is built.
  if (app.window(kMainLabel)) return;
  const WindowEntry* entry = app.config().window(kMainLabel);
  // Without a configured entry, main is not built and nothing is logged.
  if (!entry) return;

  // The hook holds its own copy of app, so it can run for as long as the window keeps it.
  fw::NavigationHook guard = [app](const url::Url& target) { return navigation_guard(app, target); };
  std::string first_error;
  // Either a builder that cannot be made or a build that fails ends in first_error.
  if (auto builder = app.window_builder(*entry); !builder) {
    first_error = builder.error_text();
  } else if (auto built = builder->on_navigation(std::move(guard)).build(); !built) {
    first_error = built.error_text();
  } else {
    return;
  }
  write_stderr_line("[parlune] main window with nav guard failed: " + first_error + "; falling back");

  // A fresh builder from the same entry, without the hook; its failure is only logged.
  auto fallback = app.window_builder(*entry);
  if (!fallback) return;
  if (auto built = fallback->build(); !built)
    write_stderr_line("[parlune] main window fallback failed: " + built.error_text());
}

// Writes "1" as the whole marker; never waits on what the path names (a FIFO, say).
void write_marker(const fs::path& marker) {
  // O_NONBLOCK keeps the open from waiting on a FIFO with no reader; O_TRUNC drops older content.
  // When the open fails no marker exists, so the next start tries again.
  const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return;
  (void)!::write(fd, "1", 1);
  ::close(fd);
}

fs::path app_data_dir(const fw::App& app) {
  auto roaming = platform::roaming_app_data_dir();
  if (!roaming) return {};
  return *roaming / app.config().identifier;
}

}  // namespace

void apply_autostart_default(platform::Autostart& autostart, const fs::path& data_dir) {
  const fs::path marker = data_dir / kMarkerName;
  std::error_code error;
  // Any entry of that name counts; one whose metadata cannot be read counts as missing.
  if (const auto status = fs::status(marker, error); !error && fs::exists(status)) return;
  auto enabled = autostart.is_enabled();
  // A failed is_enabled query counts as off, and enabling is tried.
  if (!enabled || !*enabled) (void)autostart.enable();
  // The folder is made before the marker is written; its error is ignored.
  if (!data_dir.empty()) fs::create_directories(data_dir, error);
  write_marker(marker);
}

bool started_after_update(const std::vector<std::string>& args) {
  for (const auto& arg : args)
    if (arg == "--updated") return true;
  return false;
}

Status setup_app(const fw::App& app) {
  build_main_window(app);
  apply_autostart_default(*app.platform().autostart, app_data_dir(app));
  start_show_event_listener(app);
  // A tray failure returns its status, with main and the listener already running.
  if (auto tray = build_main_tray(app); !tray) return tray;
  if (auto popup = app.window(kNotifPopupLabel)) (void)popup->set_focusable(false);
  // The greeting runs on its own thread, so setup returns without waiting for it.
  if (started_after_update(platform::process_arguments())) start_detached_thread([app] { show_update_complete(app); });
  return {};
}

}  // namespace parlune
