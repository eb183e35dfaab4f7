// Commands whose bodies are still to come: each answers null. Delete a stub when
// its body is written.

#include "services/commands.h"
#include "services/update.h"

namespace parlune {

void download_and_update(const fw::App&, std::string, Completion done) { done(CommandValue{}); }
void show_update_complete(const fw::App&) {}

}  // namespace parlune
