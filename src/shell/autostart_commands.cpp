// Start at log-on for the pages: thin over the platform facility, whose errors reach the
// page as they are.
#include "shell/commands.h"

namespace parlune {
namespace {

// Start-up always registers the facility; a program assembled without it answers
// instead of crashing.
constexpr const char* kNoFacilityText = "start at log-on is not available";

}  // namespace

CommandResult get_autostart(const fw::App& app) {
  if (!app.platform().autostart) return make_error(kNoFacilityText);
  auto enabled = app.platform().autostart->is_enabled();
  if (!enabled) return enabled.error();
  return CommandValue{*enabled};
}

// The current state is not asked first: enabling writes the entry again.
CommandResult set_autostart(const fw::App& app, bool enabled) {
  if (!app.platform().autostart) return make_error(kNoFacilityText);
  auto& autostart = *app.platform().autostart;
  Status done = enabled ? autostart.enable() : autostart.disable();
  if (!done) return done.error();
  return CommandValue{};
}

}  // namespace parlune
