// Commands whose bodies are still to come: each answers null. Delete a stub when
// its body is written.

#include "services/commands.h"

namespace parlune {

void ai_task(const platform::Services&, std::string, std::string, std::string, std::string,
             std::optional<std::string>, Completion done) {
  done(CommandValue{});
}
void ai_translate(const platform::Services&, std::string, std::string, std::string, std::optional<std::string>,
                  Completion done) {
  done(CommandValue{});
}
void ai_cli_check(const platform::Services&, std::string, Completion done) { done(CommandValue{}); }
void download_and_update(const fw::App&, std::string, Completion done) { done(CommandValue{}); }

}  // namespace parlune
