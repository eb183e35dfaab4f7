// Commands whose bodies are still to come: each answers null. Delete a stub when
// its body is written.

#include "services/commands.h"

namespace parlune {

CommandResult read_file_base64(std::string) { return CommandValue{}; }
CommandResult ai_task(std::string, std::string, std::string, std::string, std::optional<std::string>) {
  return CommandValue{};
}
CommandResult ai_translate(std::string, std::string, std::string, std::optional<std::string>) {
  return CommandValue{};
}
CommandResult ai_cli_check(std::string) { return CommandValue{}; }
CommandResult download_and_update(const fw::App&, std::string) { return CommandValue{}; }

}  // namespace parlune
