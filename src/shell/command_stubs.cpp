// Commands whose bodies are still to come: each answers null. Delete a stub when
// its body is written.

#include "shell/commands.h"

namespace parlune {

CommandResult show_self(const fw::Window&, std::optional<bool>) { return CommandValue{}; }
CommandResult hide_popup(const fw::Window&) { return CommandValue{}; }
CommandResult show_notif(const fw::App&, std::string, std::string, std::string, std::string) {
  return CommandValue{};
}
CommandResult get_autostart(const fw::App&) { return CommandValue{}; }
CommandResult set_autostart(const fw::App&, bool) { return CommandValue{}; }
CommandResult open_chat_popup(const fw::App&, const fw::Window&, std::string, std::string, std::optional<bool>) {
  return CommandValue{};
}
CommandResult set_badge_count(const fw::App&, std::uint32_t) { return CommandValue{}; }
CommandResult show_main_and_hide_notif(const fw::App&, std::optional<std::string>, std::optional<std::string>) {
  return CommandValue{};
}

}  // namespace parlune
