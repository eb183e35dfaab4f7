#include "config/permissions/command_set.h"

namespace parlune::permissions {

namespace {

constexpr std::string_view kShellCommands[] = {"execute", "kill", "open", "spawn", "stdin_write"};
constexpr std::string_view kShellDefault[] = {"allow-open"};

// Catalogued, but the default group is empty: pages never reach the clipboard.
constexpr std::string_view kClipboardCommands[] = {"clear",      "read_image",  "read_text",
                                                   "write_html", "write_image", "write_text"};

}  // namespace

extern const CommandSet kShell{"shell", kShellCommands, true, true, kShellDefault};
extern const CommandSet kClipboardManager{"clipboard-manager", kClipboardCommands, true, true, {}};

}  // namespace parlune::permissions
