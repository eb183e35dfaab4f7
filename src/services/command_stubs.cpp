// Commands whose bodies are still to come: each answers null. Delete a stub when
// its body is written.

#include "services/commands.h"

namespace parlune {

void download_and_update(const fw::App&, std::string, Completion done) { done(CommandValue{}); }

}  // namespace parlune
