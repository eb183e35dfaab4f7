#pragma once
// The setup hook: completes the start of the program once the event loop runs.

#include <filesystem>
#include <string>
#include <vector>

#include "framework/app.h"
#include "platform/autostart.h"

namespace parlune {

// Builds `main` with its navigation guard, applies the first-run default of start
// at log-on, starts the show-event listener, builds the tray, keeps `notif_popup`
// from taking focus and, after an update, starts the greeting. Only a failure to
// build the tray fails it.
Status setup_app(const fw::App& app);

// The pieces of setup that read the outside world, with that world handed in.

// On the first start for this user (no ".autostart_initialized" in `data_dir`),
// turns start at log-on on unless it is on, then writes the marker. Every failure
// is dropped. An empty `data_dir` puts the marker in the current folder.
void apply_autostart_default(platform::Autostart& autostart, const std::filesystem::path& data_dir);

// Whether the arguments (program path first) hold "--updated", exactly.
bool started_after_update(const std::vector<std::string>& args);

}  // namespace parlune
