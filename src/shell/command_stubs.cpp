// Commands whose bodies are still to come: each answers null. Delete a stub when
// its body is written.

#include "shell/commands.h"

namespace parlune {

CommandResult get_autostart(const fw::App&) { return CommandValue{}; }
CommandResult set_autostart(const fw::App&, bool) { return CommandValue{}; }
CommandResult set_badge_count(const fw::App&, std::uint32_t) { return CommandValue{}; }

}  // namespace parlune
